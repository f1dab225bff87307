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
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
service_exe=$3 samples=$4
if [ "$service_exe" = - ] || [ ! -x "$service_exe" ]; then
  skip "no native vantrix-service (configure with -DVX_NATIVE_SERVICE_EXE=<linux build>/tools/service/vantrix-service)"
fi
native=$(cd "$(dirname "$service_exe")/../.." && pwd)
vxsim_exe=$native/tools/vxsim/vxsim
dbgen_exe=$native/tools/dbgen/dbgen
for exe in "$vxsim_exe" "$dbgen_exe"; do
  [ -x "$exe" ] || skip "$exe is missing (build the Linux tree first)"
done
gui_begin gui_scan "$1" "$2" wine-gui-scan
work=$build/gui-scan
sample=$samples/desktop-win10-x64

# The service's folder: the sample database for every Windows code, made
# once per build folder (it takes a while) and served from then on.
if [ ! -f "$work/service-root/database/lastupdate.txt" ]; then
  rm -rf "$work/service-root"
  mkdir -p "$work/service-root"
  "$dbgen_exe" service --date 2024-04-01 "$work/service-root" >/dev/null ||
    { echo "FAIL: dbgen service" >&2; exit 1; }
fi
gui_start_service "$service_exe" "$work/service-root" "$work" --smtp-port -1

# The sample PC's devices and INF files, as the device list test imports them.
rm -rf "$work/machine"
"$vxsim_exe" create "$work/machine" "$sample" --no-database >/dev/null
gui_export_devices "$vxsim_exe" "$work/machine" "$work"
gui_prepare_prefix
gui_copy_driver_infs "$work/machine"
gui_import_devices "$work"
# A fresh user: no settings, no data folder (so no database either).
gui_fresh_user
rm -rf "$WINEPREFIX"/drive_c/users/*/Documents/Vantrix
gui_settle_registry

gui_launch
visible Panel1A || fail "first start: Panel1A is not shown"
shot scan-home-first
# The same sampling for 4 s with nothing to do: what Wine and the display
# cost on their own, beside the figures of the scan below.
idle=$(vxui latency-until NoSuchControl 0 4000 | head -1 | tr -d '\r')
echo "message loop idle on the home page: $idle (load average $(cut -d' ' -f1-3 /proc/loadavg))"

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
  seen=$(vxui first-shown 120000 $watch 2>"$work/first-shown.err" | tr -d '\r')
  case "$seen" in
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
if [ "$seen" != tsResult ] && ! vxui wait tsResult 60000 >/dev/null 2>"$work/wait.err"; then
  # Say what the watcher saw and what is on screen, so a failure here can
  # be told from a tool that did not start.
  echo "watcher printed '$seen' ($(cat "$work/first-shown.err")); wait: $(cat "$work/wait.err")" >&2
  vxui dump | grep '"visible": true' | grep -E '"name": "(ts|TForm|frm)' >&2
  fail "the result sheet did not show"
fi
wait "$latency_pid"
figures=$(python3 -c '
import json, sys
phases = {p["phase"]: p for p in (json.loads(l) for l in open(sys.argv[1]) if l.strip())}
def show(p): return "%d samples, worst %.2f ms, mean %.2f ms" % (p["samples"], p["worst_ms"], p["mean_ms"])
print("during the update and scan: %s; filling the offers and 3 s after: %s" % (
    show(phases["before"]), show(phases["after"])))' "$work/latency.json" 2>/dev/null)
[ -n "$figures" ] || fail "no latency figure"
echo "message loop from Start Scan $figures (load average $(cut -d' ' -f1-3 /proc/loadavg))"
# Texts are read whole before they are matched: "grep -q" ends at its
# match, and a writer still at its pipe then fails the pipeline.
headline=$(text_of lblAttention)
[[ "$headline" == *"new driver updates found!"* ]] || fail "headline: $headline"
# The rows' windows are made a few per turn of the loop once the sheet
# shows (and read as hidden while a batch is made): asked until some show.
for _ in $(seq 20); do
  packages=$(vxui dump | python3 -c '
import json, sys
for w in json.load(sys.stdin)["windows"]:
    if w["name"].startswith("Item:") and w["visible"]: print(w["name"][5:])')
  [ -n "$packages" ] && break
  sleep 0.5
done
[ -n "$packages" ] || fail "no result row"
summary=$(text_of lblScanResult)
[[ "$summary" == *"driver packages found"* ]] || fail "summary: $summary"
visible btnFixAll || fail "Download selected is not shown"
shot sheet-result

# Download selected with nothing ticked: the notice.
vxui click lblSelectNone
vxui click btnFixAll
vxui wait TForm3a "$gui_wait_ms" >/dev/null || fail "no notice for an empty selection"
[ "$(vxui text lblInfo | tr -d '\r')" = "Please select a driver!" ] || fail "notice: $(vxui text lblInfo)"
vxui key TForm3a esc
vxui gone TForm3a "$gui_wait_ms" >/dev/null || fail "the notice stayed"

# Three rows ticked, Download selected: the loop's answer time while the
# three downloads run, then each row shows it is downloaded.
chosen=$(head -3 <<<"$packages")
for p in $chosen; do vxui click "Tick:$p"; done
vxui click btnFixAll
if vxui wait TForm3e "$gui_wait_ms" >/dev/null; then
  vxui click btnOK
  vxui gone TForm3e "$gui_wait_ms" >/dev/null || fail "the download question stayed"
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
vxui wait frmHistory "$gui_wait_ms" >/dev/null || \
  fail "the history did not show"
shot sheet-history
vxui click TabLabel1
vxui wait Panel1C "$gui_wait_ms" >/dev/null || fail "the status box did not show after a scan"
shot scan-home-status

gui_close || kill "$app_pid"
gui_finish "gui_scan: all checks passed"
