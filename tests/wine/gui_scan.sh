#!/usr/bin/env bash
# The scan pages under Wine: a sample PC's devices imported into a Wine
# prefix of this test's own, the local service (native) serving the sample
# database, and Vantrix (x86_64) driven by vxui: Start Scan updates the
# database, shows the scan's progress, then the offers; the history tab
# and the home page's status box follow. Screenshots of each sheet go to
# SHOT_DIR and must not be blank; the message loop's worst answer time
# during the scan is printed.
#   gui_scan.sh BUILD_DIR SHOT_DIR NATIVE_SERVICE SAMPLES   (inside xvfb-run)
# Exit 77 (skipped, with the reason) without a native build.
set -uo pipefail
build=$(cd "$1" && pwd)
shots=$2 service_exe=$3 samples=$4
if [ "$service_exe" = - ] || [ ! -x "$service_exe" ]; then
  echo "skipped: no native vantrix-service (configure with -DVX_NATIVE_SERVICE_EXE=<linux build>/tools/service/vantrix-service)"
  exit 77
fi
native=$(cd "$(dirname "$service_exe")/../.." && pwd)
vxsim_exe=$native/tools/vxsim/vxsim
dbgen_exe=$native/tools/dbgen/dbgen
for exe in "$vxsim_exe" "$dbgen_exe"; do
  [ -x "$exe" ] || { echo "skipped: $exe is missing (build the Linux tree first)"; exit 77; }
done
mkdir -p "$shots"
export WINEPREFIX=$build/wine-gui-scan
source "$(dirname "$0")/wine-env.sh"
app="$build/src/app/Vantrix.exe"
vxui_exe="$build/tools/vxui/vxui.exe"
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "gui_scan: build Vantrix and vxui first" >&2; exit 1; }
work=$build/gui-scan
sample=$samples/desktop-win10-x64

stop_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
  stop_server
}
trap cleanup EXIT

# The service's folder: the sample database for every Windows code, made
# once per build folder (it takes a while) and served from then on.
if [ ! -f "$work/service-root/database/lastupdate.txt" ]; then
  rm -rf "$work/service-root"
  mkdir -p "$work/service-root"
  "$dbgen_exe" service --date 2024-04-01 "$work/service-root" >/dev/null ||
    { echo "FAIL: dbgen service" >&2; exit 1; }
fi
rm -f "$work/ports"
"$service_exe" --root "$work/service-root" --port-file "$work/ports" --smtp-port -1 \
  >"$work/service.log" 2>&1 </dev/null &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^http[= ]*//p' "$work/ports" | head -1)
[ -n "$port" ] || port=$(grep -o '[0-9]\+' "$work/ports" | head -1)
[ -n "$port" ] || { echo "FAIL: the local service did not start: $(cat "$work/service.log")" >&2; exit 1; }
printf '[Hosts]\nService=127.0.0.1:%s\nSnapshot=127.0.0.1:%s\nMail=127.0.0.1:9\nCrashReport=127.0.0.1:9\n[Pages]\nPostInstall=\nUninstall=http://127.0.0.1:9/uninstall\n' \
  "$port" "$port" >"$work/service.ini"
export VANTRIX_SERVICE_INI="Z:$work/service.ini"

# The sample PC's devices and INF files, as the device list test imports them.
rm -rf "$work/machine"
"$vxsim_exe" create "$work/machine" "$sample" --no-database >/dev/null
"$vxsim_exe" export "$work/machine" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum' "$work/enum.reg"
"$vxsim_exe" export "$work/machine" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class' "$work/class.reg"
stop_server
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
"$VX_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
stop_server
wineserver -p </dev/null >/dev/null 2>&1
"$VX_WINE" wineboot </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/inf"
for inf in "$work/machine/drive_c/Windows/INF"/oem*.inf; do
  [ -f "$inf" ] && cp "$inf" "$WINEPREFIX/drive_c/windows/inf/"
done
for reg in enum class; do "$VX_WINE" regedit /S "Z:$work/$reg.reg" </dev/null; done
# A fresh user: no settings, no data folder (so no database either).
"$VX_WINE" reg delete 'HKCU\Software\Vantrix' /f </dev/null >/dev/null 2>&1
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix "$WINEPREFIX"/drive_c/users/*/Documents/Vantrix

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
vxui() { "$VX_WINE" "$vxui_exe" "$@" </dev/null; }
visible() { vxui wait "$1" 1 >/dev/null 2>&1; }
shot() {  # shot NAME
  local geometry
  geometry=$(vxui dump | python3 -c '
import json, sys
for w in json.load(sys.stdin)["windows"]:
    if w["name"] == "Form1a" and w["visible"]:
        l, t, r, b = w["rect"]; print("%dx%d+%d+%d" % (r - l, b - t, l, t)); break')
  [ -n "$geometry" ] || { fail "no main window for screenshot $1"; return; }
  sleep 0.4
  import -window root -crop "$geometry" +repage "$shots/$1.png" 2>/dev/null || fail "screenshot $1"
  local colours
  colours=$(convert "$shots/$1.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 16 ] || fail "screenshot $1 looks blank ($colours colours)"
}

"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
vxui wait Panel1Button1 30000 >/dev/null || { echo "FAIL: Vantrix did not show its home page" >&2; exit 1; }
visible Panel1A || fail "first start: Panel1A is not shown"
shot scan-home-first

# Start Scan: the database first (none is installed), then the scan, which
# Start Scan spreads over 10 seconds. The loop's answer time is sampled
# meanwhile without a gap: until the offers show, and for 3 seconds from
# the message that filled them (the rows' windows are made after it).
rm -f "$work/latency.json"
vxui latency-until tsResult 3000 120000 >"$work/latency.json" 2>/dev/null &
latency_pid=$!
vxui click Panel1Button1
# One vxui watches the sheets: a vxui started per sheet and poll would
# load the window server the measured loop shares.
saw_update=0 saw_scan=0 watch="tsUpdate tsScanning tsResult TForm3a"
while :; do
  case "$(vxui first-shown 120000 $watch | tr -d '\r')" in
    tsUpdate)
      saw_update=1 watch="tsScanning tsResult TForm3a"
      shot sheet-update
      # An update from a local service can end before the picture is taken.
      visible tsUpdate || { rm -f "$shots/sheet-update.png"; echo "note: the update ended before its screenshot"; }
      ;;
    tsScanning)
      saw_scan=1 watch="tsResult TForm3a"
      sleep 2
      shot sheet-scanning
      ;;
    *) break ;;
  esac
done
[ $saw_scan = 1 ] || fail "the scan progress sheet never showed"
if visible TForm3a; then
  kill "$latency_pid" 2>/dev/null
  fail "a notice instead of the offers: $(vxui text lblInfo | tr -d '\r')"
  shot scan-notice
  vxui key TForm3a esc
fi
vxui wait tsResult 60000 >/dev/null || fail "the result sheet did not show"
wait "$latency_pid"
figures=$(python3 -c '
import json, sys
phases = {p["phase"]: p for p in (json.loads(l) for l in open(sys.argv[1]) if l.strip())}
def show(p): return "%d samples, worst %.2f ms, mean %.2f ms" % (p["samples"], p["worst_ms"], p["mean_ms"])
print("during the update and scan: %s; filling the offers and 3 s after: %s" % (
    show(phases["before"]), show(phases["after"])))' "$work/latency.json" 2>/dev/null)
[ -n "$figures" ] || fail "no latency figure"
echo "message loop from Start Scan $figures (load average $(cut -d' ' -f1-3 /proc/loadavg))"
vxui text lblAttention | grep -q "new driver updates found!" || fail "headline: $(vxui text lblAttention)"
packages=$(vxui dump | python3 -c '
import json, sys
for w in json.load(sys.stdin)["windows"]:
    if w["name"].startswith("Item:") and w["visible"]: print(w["name"][5:])')
[ -n "$packages" ] || fail "no result row"
vxui text lblScanResult | grep -q "driver packages found" || fail "summary: $(vxui text lblScanResult)"
visible btnFixAll || fail "Download selected is not shown"
shot sheet-result

# Download selected with nothing ticked: the notice.
vxui click lblSelectNone
vxui click btnFixAll
vxui wait TForm3a 5000 >/dev/null || fail "no notice for an empty selection"
[ "$(vxui text lblInfo | tr -d '\r')" = "Please select a driver!" ] || fail "notice: $(vxui text lblInfo)"
vxui key TForm3a esc
vxui gone TForm3a 3000 >/dev/null || fail "the notice stayed"

# Three rows ticked, Download selected: the loop's answer time while the
# three downloads run, then each row shows it is downloaded.
chosen=$(head -3 <<<"$packages")
for p in $chosen; do vxui click "Tick:$p"; done
vxui click btnFixAll
if vxui wait TForm3e 5000 >/dev/null; then
  vxui click btnOK
  vxui gone TForm3e 3000 >/dev/null || fail "the download question stayed"
  echo "message loop while three downloads run: $(vxui latency 100 | tr -d '\r') (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  shot sheet-result-downloading
  for p in $chosen; do
    vxui wait "Install:$p" 60000 >/dev/null || fail "$p did not finish downloading"
  done
  shot sheet-result-downloaded
else
  fail "no download question for three ticked rows"
  vxui key TForm3a esc
fi

# The history tab (its rows are the history page's) and the home page's
# status box after the first scan.
vxui click TabLabel3
vxui wait frmHistory 5000 >/dev/null || \
  fail "the history did not show"
shot sheet-history
vxui click TabLabel1
vxui wait Panel1C 5000 >/dev/null || fail "the status box did not show after a scan"
shot scan-home-status

vxui click TopButton3
for _ in $(seq 1 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "Vantrix did not end after Close"; kill "$app_pid"; fi
[ "$failures" = 0 ] && echo "gui_scan: all checks passed" && exit 0
echo "gui_scan: $failures check(s) failed" >&2
exit 1
