#!/usr/bin/env bash
# Result rows, downloads, installs and the download history of Vantrix (the
# x86_64 build) under Wine, driven by vxui. A sample PC is scanned natively
# against the local service; its device keys go into the Wine prefix and
# its package records into the program's data folder there, so the window
# lists the same offers. The rows download from the local service (status
# files marked), the history lists them, Delete removes one, and an
# install runs through the install sheets to its end while the window
# keeps answering.
#   gui_rows.sh BUILD_DIR SHOT_DIR NATIVE_BUILD_DIR     (inside xvfb-run)
# Exit 77 (skipped, reason printed) without the native tools.
set -uo pipefail
build=$(cd "$1" && pwd)
shots=$2
native=${3:-}
mkdir -p "$shots"
for tool in tools/vxsim/vxsim tools/dbgen/dbgen src/app/vantrix tools/service/vantrix-service; do
  if [ -z "$native" ] || [ ! -x "$native/$tool" ]; then
    echo "skipped: no native $tool (configure with -DVX_NATIVE_SERVICE_EXE=<linux build>/tools/service/vantrix-service and build the Linux tree)"
    exit 77
  fi
done
export WINEPREFIX=$build/wine-gui
source "$(dirname "$0")/wine-env.sh"
app="$build/src/app/Vantrix.exe"
vxui_exe="$build/tools/vxui/vxui.exe"
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "gui_rows: build Vantrix and vxui first" >&2; exit 1; }

work=$build/gui-rows
rm -rf "$work"
mkdir -p "$work"
service_pid=
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
}
trap cleanup EXIT

# --- The fixture, natively: sample PC, service, database update, scan ------
"$native/tools/vxsim/vxsim" create "$work/pc" desktop-win10-x64 >/dev/null || { echo "FAIL: vxsim create" >&2; exit 1; }
"$native/tools/dbgen/dbgen" service "$work/svc" >/dev/null || { echo "FAIL: dbgen service" >&2; exit 1; }
"$native/tools/service/vantrix-service" --root "$work/svc" --record "$work/record" --port-file "$work/ports" \
  >"$work/service.log" 2>&1 </dev/null &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^http=//p' "$work/ports")
[ -n "$port" ] || { echo "FAIL: the local service did not start: $(cat "$work/service.log")" >&2; exit 1; }
# Nothing leaves this machine: every host is the local service.
printf '[Hosts]\r\nService=127.0.0.1:%s\r\nSnapshot=127.0.0.1:%s\r\nMail=127.0.0.1:9\r\nCrashReport=127.0.0.1:9\r\n[Pages]\r\nPostInstall=\r\nUninstall=http://127.0.0.1:9/uninstall\r\n' \
  "$port" "$port" >"$work/service.ini"
VANTRIX_SERVICE_INI=$work/service.ini "$native/src/app/vantrix" --machine "$work/pc" update-db >/dev/null &&
  VANTRIX_SERVICE_INI=$work/service.ini "$native/src/app/vantrix" --machine "$work/pc" scan >"$work/scan.txt" ||
  { echo "FAIL: native update and scan" >&2; exit 1; }
sim_base="$work/pc/drive_c/Users/Alex/AppData/Roaming/Vantrix"
mapfile -t packages < <(cd "$sim_base" && ls *.pre | sed 's/\.pre$//')
[ "${#packages[@]}" -ge 3 ] || { echo "FAIL: the sample scan offered ${#packages[@]} packages" >&2; exit 1; }
"$native/tools/vxsim/vxsim" export "$work/pc" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum' "$work/enum.reg"
"$native/tools/vxsim/vxsim" export "$work/pc" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class' "$work/class.reg"

# --- The prefix ---------------------------------------------------------------
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p
"$VX_WINE" wineboot </dev/null >/dev/null 2>&1
for reg in enum class; do "$VX_WINE" regedit /S "Z:$work/$reg.reg" </dev/null; done
"$VX_WINE" reg delete 'HKCU\Software\Vantrix' /f </dev/null >/dev/null 2>&1
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v -i '/public/$' | head -1)
base="${user_dir}AppData/Roaming/Vantrix"
downloads="${user_dir}Documents/Vantrix/Drivers"
rm -rf "$base" "$downloads"
mkdir -p "$base" "$downloads"
cp "$sim_base"/*.pre "$sim_base"/*.status "$base/"
# Ctrl+R (a developer aid) fills the result rows from these records.
echo >"$WINEPREFIX/drive_c/debug.pc"
export VANTRIX_SERVICE_INI="Z:$work/service.ini"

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
visible_count() {  # visible_count PREFIX: visible controls whose name starts so
  vxui dump | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(sum(1 for w in d["windows"] if w["name"].startswith(sys.argv[1]) and w["visible"]))
' "$1"
}
shot() {
  local geometry colours
  geometry=$(window_geometry "${2:-Form1a}")
  [ -n "$geometry" ] || { fail "no window ${2:-Form1a} for screenshot $1"; return; }
  sleep 0.4
  import -window root -crop "$geometry" +repage "$shots/$1.png" 2>/dev/null || fail "screenshot $1"
  colours=$(convert "$shots/$1.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 16 ] || fail "screenshot $1 looks blank ($colours colours)"
}
expect_visible() { vxui wait "$1" "${2:-3000}" >/dev/null 2>&1 || fail "$1 is not visible"; }
expect_hidden() { vxui gone "$1" "${2:-3000}" >/dev/null 2>&1 || fail "$1 is still visible"; }
expect_text() {
  local got
  got=$(vxui text "$1" | tr -d '\r')
  [ "$got" = "$2" ] || fail "$1 shows '$got', expected '$2'"
}

"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
vxui wait Panel1Button1 30000 >/dev/null || { echo "FAIL: Vantrix did not show its home page" >&2; exit 1; }

# Nothing downloaded yet: the history shows its empty sheet.
vxui click TabLabel3
expect_visible tsHistoryEmpty
shot rows-history-empty

# The offers as rows; connected packages start ticked.
vxui key Form1a ctrl+r
expect_visible tsResult
for p in "${packages[@]}"; do expect_visible "Item:$p"; done
shot rows-result
# A package with several devices opens its device list and closes it again.
multi=
for p in "${packages[@]}"; do
  [ "$(grep -c -- '-scan\]' "$base/$p.pre")" -gt 1 ] && { multi=$p; break; }
done
if [ -n "$multi" ]; then
  vxui click "Devices:$multi"
  expect_visible "List:$multi"
  shot rows-device-list
  vxui click "Devices:$multi"
  expect_hidden "List:$multi"
else
  echo "note: no package of the sample serves several devices; the device list is not shown"
fi

# Download selected: the question, then every ticked row downloads.
vxui click btnFixAll
expect_visible TForm3e
shot rows-download-question TForm3e
vxui click btnOK
expect_hidden TForm3e
# The window's answer time while the downloads run (reported; a hang fails).
latency=$(vxui latency 50 | tr -d '\r')
echo "message loop while downloading: $latency"
worst=$(sed -n 's/.*"worst_ms": \([0-9.]*\).*/\1/p' <<<"$latency")
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 1e9) < 1000 else 1)' "${worst:-}" ||
  fail "the window did not answer within a second while downloads ran ($latency)"
shot rows-downloading
downloaded=()
for p in "${packages[@]}"; do
  if grep -q '^IsConnected=1' "$base/$p.pre"; then
    if vxui wait "Install:$p" 60000 >/dev/null 2>&1; then
      downloaded+=("$p")
      [ -f "$downloads/$p" ] || fail "$p: no file in the download folder"
      grep -q '^Downloaded=' "$base/$p.status" || fail "$p: the status file does not say Downloaded"
    else
      fail "$p did not finish downloading"
    fi
  fi
done
[ "${#downloaded[@]}" -ge 2 ] || fail "only ${#downloaded[@]} rows downloaded"
shot rows-downloaded

# The history lists them, each "Downloaded".
vxui click TabLabel3
expect_visible frmHistory
count=$(visible_count "Item:")
[ "$count" = "${#downloaded[@]}" ] || fail "the history lists $count rows, expected ${#downloaded[@]}"
for p in "${downloaded[@]}"; do expect_text "Status:$p" "Downloaded"; done
victim=${downloaded[0]}
vxui click "Item:$victim"
expect_visible pnlDownloaded
expect_visible btnInstall
shot rows-history

# Delete removes one: question, files gone, one row fewer.
vxui click btnDelete
expect_visible TForm3b
vxui click btnYes
expect_hidden "Item:$victim"
[ -f "$downloads/$victim" ] && fail "$victim: the package file is still there"
[ -f "$base/$victim.status" ] && fail "$victim: the status file is still there"
count=$(visible_count "Item:")
[ "$count" = $((${#downloaded[@]} - 1)) ] || fail "after Delete the history lists $count rows"
shot rows-history-deleted

# An install from the history runs through the sheets to its end while the
# window keeps answering (Wine's own device calls decide nothing here).
target=${downloaded[1]}
vxui click "Item:$target"
vxui click btnInstall
ended=
for _ in $(seq 240); do
  for sheet in tsSuccess tsFailedInstall; do
    if vxui wait "$sheet" 1 >/dev/null 2>&1; then ended=$sheet; break 2; fi
  done
  worst=$(vxui latency 3 | sed -n 's/.*"worst_ms": \([0-9.]*\).*/\1/p')
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 1e9) < 1000 else 1)' "${worst:-}" ||
    fail "the window stopped answering during the install (${worst:-no answer} ms)"
  sleep 0.5
done
if [ -n "$ended" ]; then
  echo "install of $target ended on $ended"
  shot "rows-install-end"
  if [ "$ended" = tsSuccess ]; then vxui click btnSuccess; else vxui click btnFailedInstall; fi
  expect_visible frmHistory
else
  fail "the install did not reach its last sheet"
  shot rows-install-stuck
fi

vxui click TopButton3
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Vantrix did not end after Close"
[ "$failures" = 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all row checks passed; screenshots in $shots"
