# The fixture of the rows' Wine tests, sourced by gui_rows.sh and
# gui_details.sh (which set fixture_name and fixture_work first): a sample
# PC scanned natively against the local service, its device keys imported
# into the prefix and its package records copied into the program's data
# folder, the service ini pointing at 127.0.0.1 only, and the vxui helpers.
#   arguments as the sourcing script's: BUILD_DIR SHOT_DIR NATIVE_BUILD_DIR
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
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "$fixture_name: build Vantrix and vxui first" >&2; exit 1; }

work=$build/$fixture_work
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
