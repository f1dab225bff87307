#!/usr/bin/env bash
# Runs Vantrix (the x86_64 build) under Wine on the caller's X display,
# drives it with vxui, checks what it shows and saves screenshots.
#   gui_session.sh BUILD_DIR SHOT_DIR          (inside xvfb-run)
# BUILD_DIR is the win64 build folder; the Wine prefix is BUILD_DIR/wine-gui.
# Exit 0 when every check passed; the failing check is printed.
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
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "gui_session: build Vantrix and vxui first" >&2; exit 1; }

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One Wine desktop window holds the program's windows: without a window
# manager on the virtual display, Wine otherwise waits about a second for
# every top-level window it hides or destroys.
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
# The desktop takes its size when Wine starts: start it again.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p
"$VX_WINE" wineboot </dev/null >/dev/null 2>&1
# A fresh user each run: no settings, no data folder, no marker files.
"$VX_WINE" reg delete 'HKCU\Software\Vantrix' /f </dev/null >/dev/null 2>&1
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix "$WINEPREFIX/drive_c/debug.pc"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
vxui() { "$VX_WINE" "$vxui_exe" "$@" </dev/null; }
# The main window's rectangle from the dump, "WxH+X+Y" for import.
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
  local geometry
  geometry=$(window_geometry "${2:-Form1a}")
  [ -n "$geometry" ] || { fail "no window ${2:-Form1a} for screenshot $1"; return; }
  sleep 0.4  # let the last paint land
  import -window root -crop "$geometry" +repage "$shots/$1.png" 2>/dev/null || fail "screenshot $1"
  # A blank picture has one colour only.
  local colours
  colours=$(convert "$shots/$1.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 16 ] || fail "screenshot $1 looks blank ($colours colours)"
}
expect_text() {  # expect_text NAME TEXT
  local got
  got=$(vxui text "$1" | tr -d '\r')
  [ "$got" = "$2" ] || fail "$1 shows '$got', expected '$2'"
}
expect_visible() { vxui wait "$1" 3000 >/dev/null 2>&1 || fail "$1 is not visible"; }
expect_hidden() { vxui gone "$1" 3000 >/dev/null 2>&1 || fail "$1 is still visible"; }

start=$(date +%s%N)
"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
if ! vxui wait Panel1Button1 30000; then
  echo "FAIL: Vantrix did not show its home page" >&2
  wineserver -k
  exit 1
fi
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
vxui click TopButton2  # minimise
sleep 0.5
timeout 60 "$VX_WINE" "$app" </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" = 0 ] || fail "second start ended with $rc"
expect_visible Form1a
count=$(vxui dump | grep -c '"name": "Form1a"')
[ "$count" = 1 ] || fail "$count main windows after a second start"

# Message-loop latency of the idle window.
vxui latency 50

# Close ends the program.
vxui click TopButton3
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  fail "Vantrix did not end after Close"
  vxui dump | grep '"visible": true' | grep -v '"parent": "[A-Za-z]' >&2
fi
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
[ "$failures" = 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all window checks passed; screenshots in $shots"
