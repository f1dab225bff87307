#!/usr/bin/env bash
# The settings and About pages and the program's single instance under Wine
# (the x86_64 build on the caller's X display), driven by vxui:
#   gui_settings.sh BUILD_DIR SHOT_DIR          (inside xvfb-run)
# Two starts give one window and the second start's "/START" reaches the
# first; Apply on each settings sub-page stores its values in the settings
# key; About's report form refuses a short comment. Screenshots of every
# settings and About sub-page land in SHOT_DIR and must not be blank.
set -uo pipefail
build=$(cd "$1" && pwd)
shots=$2
mkdir -p "$shots"
export WINEPREFIX=$build/wine-gui
source "$(dirname "$0")/wine-env.sh"
# Nothing leaves this machine: the program's service is 127.0.0.1.
export VANTRIX_SERVICE_INI="Z:$(cd "$(dirname "$0")/../support" && pwd)/offline_service.ini"
app="$build/src/app/Vantrix.exe"
vxui_exe="$build/tools/vxui/vxui.exe"
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "gui_settings: build Vantrix and vxui first" >&2; exit 1; }

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One Wine desktop holds the windows (see gui_session.sh).
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p
"$VX_WINE" wineboot </dev/null >/dev/null 2>&1
"$VX_WINE" reg delete 'HKCU\Software\Vantrix' /f </dev/null >/dev/null 2>&1
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix "$WINEPREFIX/drive_c/debug.pc"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
vxui() { "$VX_WINE" "$vxui_exe" "$@" </dev/null; }
window_geometry() {
  vxui dump | python3 -c '
import json, sys
d = json.load(sys.stdin)
for w in d["windows"]:
    if w["name"] == sys.argv[1] and w["visible"]:
        l, t, r, b = w["rect"]
        print("%dx%d+%d+%d" % (r - l, b - t, l, t))
        break
' "$1"
}
shot() {  # shot NAME [WINDOW_NAME]
  local geometry colours
  geometry=$(window_geometry "${2:-Form1a}")
  [ -n "$geometry" ] || { fail "no window ${2:-Form1a} for screenshot $1"; return; }
  sleep 0.4
  import -window root -crop "$geometry" +repage "$shots/$1.png" 2>/dev/null || fail "screenshot $1"
  colours=$(convert "$shots/$1.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 16 ] || fail "screenshot $1 looks blank ($colours colours)"
}
expect_text() {
  local got
  got=$(vxui text "$1" | tr -d '\r')
  [ "$got" = "$2" ] || fail "$1 shows '$got', expected '$2'"
}
expect_visible() { vxui wait "$1" 5000 >/dev/null 2>&1 || fail "$1 is not visible"; }
expect_hidden() { vxui gone "$1" 5000 >/dev/null 2>&1 || fail "$1 is still visible"; }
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

"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
if ! vxui wait Panel1Button1 30000; then
  echo "FAIL: Vantrix did not show its home page" >&2
  wineserver -k
  exit 1
fi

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
vxui click btnCancel
if vxui wait TForm3b 5000 >/dev/null 2>&1; then
  expect_text lblInfo "Are you sure you wish to stop this scan?"
  vxui click btnYes
fi
scan_ended=
for _ in $(seq 1 120); do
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

vxui click TopButton3
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Vantrix did not end after Close"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
[ "$failures" = 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all settings checks passed; screenshots in $shots"
