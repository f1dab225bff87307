#!/usr/bin/env bash
# Runs Vantrix (the x86_64 build) under Wine on the caller's X display,
# drives it with vxui, checks what it shows and saves screenshots.
#   gui_session.sh BUILD_DIR SHOT_DIR          (inside xvfb-run)
# BUILD_DIR is the win64 build folder; the Wine prefix is BUILD_DIR/wine-gui.
# Exit 0 when every check passed; the failing check is printed.
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
gui_begin gui_session "$1" "$2" wine-gui
gui_offline_service
gui_prepare_prefix
gui_fresh_user

start=$(date +%s%N)
gui_launch
ready=$(( ($(date +%s%N) - start) / 1000000 ))
start_ms=$(vxui dump | python3 -c 'import json,sys; print(json.load(sys.stdin)["start_ms"])')
echo "start-up: window painted ${start_ms} ms after the process started; home page ready ${ready} ms after launching Wine"

# Title buttons and tab captions.
dump=$(vxui dump)
for name in TopButton1 TopButton2 TopButton3 TopButton4; do
  grep -q "\"name\": \"$name\"" <<<"$dump" || fail "$name missing"
done
expect_text TabLabel1 "Scan"
expect_text TabLabel2 "Backup drivers"
expect_text TabLabel3 "Download history"
expect_text TabLabel4 "Settings"
expect_text TabLabel5 "About"
shot main

# Each tab shows its page.
for pair in "TabLabel2 Panel3 tab-backup" "TabLabel3 PanelDrivers tab-history" "TabLabel4 Panel5 tab-settings" \
            "TabLabel1 Panel1 tab-scan"; do
  set -- $pair
  vxui click "$1"
  expect_visible "$2"
  shot "$3"
done
vxui click Panel5Label4 2>/dev/null  # not visible: ignored
vxui click TabLabel4
vxui click Panel5Label4
expect_visible Panel5B
shot settings-internet
vxui click TopButton1
expect_visible Panel6
expect_hidden Panel1
shot about
vxui click Panel6Label2
expect_visible Panel6B
shot about-support

# Start Scan without a database and with the service out of reach: the
# database update fails with its notice, then the home page comes back,
# undimmed (the scan itself: gui_scan.sh).
vxui click TabLabel1
vxui click Panel1Button1
vxui wait TForm3a 30000 >/dev/null 2>&1 || fail "no notice after a failed database update"
expect_text lblInfo "Error or process interrupted by user!"
shot start-scan
vxui key TForm3a esc
expect_hidden TForm3a
expect_visible Panel1
expect_hidden imgGray

# Help without a help file: the information dialog; Esc closes it.
vxui click TopButton4
expect_visible TForm3a
expect_text lblInfo "Help file not found!"
shot dialog-information TForm3a
vxui key TForm3a esc
expect_hidden TForm3a

# The report form from the About page's support link.
vxui click TopButton1
vxui click Panel6Label2
vxui click Panel6BLink1
expect_visible TForm4c
shot dialog-report TForm4c
vxui click btnSend
expect_visible TForm3a
expect_text lblInfo "Please specify your name!"
vxui key TForm3a esc
expect_hidden TForm3a
vxui key TForm4c esc  # the report form ignores Esc
expect_visible TForm4c
vxui click btnCancel
expect_hidden TForm4c

# The second run in German (the German sample PC's language), in the
# diagnostic mode: every dialog at once; Esc answers a question.
echo >"$WINEPREFIX/drive_c/debug.pc"
vxui post VXUninstall
wait "$app_pid" 2>/dev/null
"$VX_WINE" reg add 'HKCU\Software\Vantrix' /v Language /t REG_DWORD /d 3 /f </dev/null >/dev/null 2>&1
"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
vxui wait Panel1Button1 30000 >/dev/null || fail "second run did not start"
expect_text TabLabel1 "Suchen"
expect_text TabLabel4 "Einstellungen"
shot german-main
vxui click TabLabel4
shot german-settings
vxui click TabLabel1
vxui key Form1a ctrl+d
expect_visible btnAllWindows
vxui click btnAllWindows
for d in TForm3a TForm3b TForm3e TForm3c TForm3d TForm1b TForm4c; do
  expect_visible "$d"
  shot "dialog-$d" "$d"
done
vxui key TForm3b esc
expect_hidden TForm3b
vxui key TForm3e esc
expect_hidden TForm3e

# A second start hands over to the first and ends.
iconic_within() {  # iconic_within 0|1: polls for up to 5 s
  for _ in $(seq 20); do [ "$(vxui iconic Form1a | tr -d '\r')" = "$1" ] && return 0; sleep 0.25; done
  return 1
}
vxui click TopButton2  # minimise
iconic_within 1 || fail "the Minimize button did not minimise the window"
timeout 60 "$VX_WINE" "$app" </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" = 0 ] || fail "second start ended with $rc"
expect_visible Form1a
# "VXRestore" (posted by the second start) brings the first window back.
iconic_within 0 || fail "the first window is still minimised after a second start"
count=$(vxui dump | grep -c '"name": "Form1a"')
[ "$count" = 1 ] || fail "$count main windows after a second start"

# Message-loop latency of the idle window.
vxui latency 50

# Close ends the program.
gui_close
gui_finish "all window checks passed; screenshots in $shots"
