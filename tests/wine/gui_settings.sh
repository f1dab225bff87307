#!/usr/bin/env bash
# The settings and About pages and the program's single instance under Wine
# (the x86_64 build on the caller's X display), driven by vxui:
#   gui_settings.sh BUILD_DIR SHOT_DIR          (inside xvfb-run)
# Two starts give one window and the second start's "/START" reaches the
# first; Apply on each settings sub-page stores its values in the settings
# key; About's report form refuses a short comment. Screenshots of every
# settings and About sub-page land in SHOT_DIR and must not be blank.
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
gui_begin gui_settings "$1" "$2" wine-gui
gui_offline_service
gui_prepare_prefix
gui_fresh_user

# A value of the settings key as "reg query" prints it (type and data).
setting() {
  "$VX_WINE" reg query 'HKCU\Software\Vantrix' /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { $1 = ""; sub(/^ +/, ""); print }'
}
expect_setting() {  # expect_setting NAME "TYPE DATA"
  local got
  got=$(setting "$1" | tr -s ' ')
  [ "$got" = "$2" ] || fail "setting $1 is '$got', expected '$2'"
}
# Apply, then the confirmation (or refusal) and its text; Esc closes it.
apply() {  # apply BUTTON EXPECTED_TEXT
  vxui click "$1"
  expect_visible TForm3a
  expect_text lblInfo "$2"
  vxui key TForm3a esc
  expect_hidden TForm3a
}
saved="New settings have been successfully saved!"

gui_launch

# --- One window: a second start hands "/START" to the first and ends.
timeout 60 "$VX_WINE" "$app" /START </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" = 0 ] || fail "second start ended with $rc"
count=$(vxui dump | grep -c '"name": "Form1a"')
[ "$count" = 1 ] || fail "$count main windows after a second start"
kill -0 "$app_pid" 2>/dev/null || fail "the first copy ended"
# The first copy acted on it: the scan began (its page and the dimmed window).
expect_visible PanelDrivers
expect_visible imgGray
shot single-instance-start-scan
# This prefix has no service and no database: the scan is cancelled (or
# fails on its own), and its end notice is closed before the settings.
# The question may come late on a loaded machine: it is answered whenever
# it shows, not only within a first wait.
vxui click btnCancel
scan_ended=
for _ in $(seq 1 120); do
  if vxui wait TForm3b 1 >/dev/null 2>&1; then
    expect_text lblInfo "Are you sure you wish to stop this scan?"
    vxui click btnYes
    expect_hidden TForm3b
  fi
  if vxui wait TForm3a 1 >/dev/null 2>&1; then
    expect_text lblInfo "Error or process interrupted by user!"
    vxui key TForm3a esc
    expect_hidden TForm3a
  fi
  vxui wait Panel1 1 >/dev/null 2>&1 && { scan_ended=1; break; }
  sleep 0.5
done
[ -n "$scan_ended" ] || fail "the scan started by /START did not end on the home page"
expect_visible Panel1

# --- General.
vxui click TabLabel4
expect_visible Panel5A
backup_shown=$(vxui text Panel5AEdit1 | tr -d '\r')
[[ "$backup_shown" == [Cc]:\\*\\Vantrix\\Backup\\ ]] || fail "General shows the backup folder '$backup_shown'"
shot settings-general
vxui set Panel5AEdit1 'C:\Vantrix Saves'
vxui click Panel5ACheckBox4   # turn notifications off
vxui click Panel5ACheckBox3   # feedback message on
apply Panel5AButton3 "$saved"
expect_visible Panel1          # home page after Apply
expect_setting BackupPath 'REG_SZ C:\Vantrix Saves\'
expect_setting TrayNotification 'REG_DWORD 0x0'
expect_setting ShowFeedbackMessage 'REG_DWORD 0x1'

# --- Internet: an incomplete proxy is refused, a complete one stored.
vxui click TabLabel4
vxui click Panel5Label4
expect_visible Panel5B
shot settings-internet
vxui click Panel5BCheckBox1    # enables the proxy edits
vxui set Panel5BEdit1 proxy.local
vxui set Panel5BEdit2 70000
shot settings-internet-proxy
apply Panel5BButton1 "Please specify your proxy settings!"
expect_visible Panel5B         # refused: the page stays
vxui set Panel5BEdit2 3128
vxui select Panel5BComboBox1 4
apply Panel5BButton1 "$saved"
expect_setting UseProxy 'REG_DWORD 0x1'
expect_setting ProxyAddress 'REG_SZ proxy.local'
expect_setting ProxyPort 'REG_SZ 3128'
expect_setting nDownloads 'REG_DWORD 0x5'

# --- Schedule.
vxui click TabLabel4
vxui click Panel5Label5
expect_visible Panel5C
shot settings-schedule
vxui click Panel5CCheckBox1    # scan at start-up
vxui select Panel5CComboBox2 2
apply Panel5CButton1 "$saved"
expect_setting StartWithWindows 'REG_DWORD 0x1'
expect_setting s_SmartMode 'REG_DWORD 0x2'
expect_setting s_Exec 'REG_DWORD 0x0'
# Reopened, the page shows what was applied.
vxui click TabLabel4
vxui click Panel5Label5
[ "$(vxui checked Panel5CCheckBox1 | tr -d '\r')" = 1 ] || fail "Schedule forgot its start-up box"

# --- About and its report form.
vxui click TopButton1
expect_visible Panel6A
expect_text Panel6ALabel2 "Version: 4.0"
expect_text Panel6ALabel5b "Internet"
shot about-general
vxui click Panel6Label2
expect_visible Panel6B
shot about-support
vxui click Panel6BLink1
expect_visible TForm4c
vxui set edtName Ann
vxui set edtEmail ann@example.org
vxui set edtComment 'abc de fg'  # nine characters
shot about-report TForm4c
vxui click btnSend
expect_visible TForm3a
expect_text lblInfo "Please write a longer comment!"
vxui key TForm3a esc
expect_visible TForm4c         # still open with its text
expect_text edtComment 'abc de fg'
vxui click btnCancel
expect_hidden TForm4c

gui_close
gui_finish "all settings checks passed; screenshots in $shots"
