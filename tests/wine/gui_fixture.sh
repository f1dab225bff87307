# The shared fixture of the window tests under Wine, sourced by each
# tests/wine/gui_*.sh (and window_extras.sh): the Wine prefix with one
# desktop window, a fresh user, the local service on 127.0.0.1, a sample
# PC's devices in the prefix, the vxui helpers and the checks' tally.
# Every script calls gui_begin first; the rest it calls as it needs.
set -uo pipefail
gui_fixture_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Prints why the test is skipped and ends it with ctest's skip code.
skip() { echo "skipped: $*"; exit 77; }

# gui_begin NAME BUILD_DIR SHOT_DIR PREFIX_NAME
# BUILD_DIR is the win64 build folder; the prefix is BUILD_DIR/PREFIX_NAME.
# Sets build, shots, app, vxui_exe; the Wine server of the prefix (and the
# local service, if started) end when the script does.
gui_begin() {
  gui_name=$1
  build=$(cd "$2" && pwd)
  shots=$3
  mkdir -p "$shots"
  export WINEPREFIX=$build/$4
  source "$gui_fixture_dir/wine-env.sh"
  app="$build/src/app/Vantrix.exe"
  vxui_exe="$build/tools/vxui/vxui.exe"
  [ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "$gui_name: build Vantrix and vxui first" >&2; exit 1; }
  failures=0
  gui_tmp=$(mktemp -d)
  service_pid=
  app_pid=
  gui_exit_steps=()
  trap gui_cleanup EXIT
}

# gui_on_exit COMMAND: run (eval'd) at the end, before the server stops.
gui_on_exit() { gui_exit_steps+=("$1"); }

gui_cleanup() {
  local step
  for step in "${gui_exit_steps[@]}"; do eval "$step"; done
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
  gui_stop_server
  rm -rf "$gui_tmp"
}

gui_stop_server() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
gui_start_server() {
  wineserver -p </dev/null >/dev/null 2>&1
  "$VX_WINE" wineboot </dev/null >/dev/null 2>&1 || true
}

# The Wine server writes a changed registry branch back to its file every
# 30 s and answers no Wine process meanwhile; with the sample PC imported
# system.reg holds about 3 MB, so that write stalls every window for tens of
# milliseconds. Restarting the server writes it now, before measurements.
gui_settle_registry() {
  gui_stop_server
  gui_start_server
}

# Nothing leaves this machine: every host of the program is a closed port
# on 127.0.0.1, no web page opens after the first start.
gui_offline_service() {
  export VANTRIX_SERVICE_INI="Z:$(cd "$gui_fixture_dir/../support" && pwd)/offline_service.ini"
}

# The prefix, made when missing, with one Wine desktop window holding the
# program's windows: without a window manager on the virtual display, Wine
# otherwise waits about a second for every top-level window it hides or
# destroys. The desktop takes its size when Wine starts, so the server is
# started again afterwards (and left running, booted).
gui_prepare_prefix() {
  gui_stop_server
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  gui_own_user_folders
  "$VX_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  "$VX_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f </dev/null >/dev/null 2>&1
  gui_stop_server
  gui_start_server
}

# Wine links the user's folders to the home folder, which every prefix
# (and every checkout's tests) would share: downloads and backups stay
# inside this prefix instead, and nothing of the home folder is deleted.
gui_own_user_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/{Documents,Desktop,Downloads,Music,Pictures,Videos}; do
    if [ -L "$link" ]; then
      rm -f "$link"
      mkdir -p "$link"
    fi
  done
}

# A fresh user each run: no settings, no data folder, no marker file.
gui_fresh_user() {
  "$VX_WINE" reg delete 'HKCU\Software\Vantrix' /f </dev/null >/dev/null 2>&1
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix "$WINEPREFIX/drive_c/debug.pc"
}

# gui_start_service SERVICE_EXE ROOT WORK [ARGS...]: the native local
# service serving ROOT on a free port of 127.0.0.1 (written to WORK/ports,
# its output to WORK/service.log), and WORK/service.ini naming it for
# every host the program reaches; the program is pointed at that ini.
gui_start_service() {
  local exe=$1 root=$2 work=$3
  shift 3
  rm -f "$work/ports"
  "$exe" --root "$root" --port-file "$work/ports" "$@" >"$work/service.log" 2>&1 </dev/null &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
  service_port=$(sed -n 's/^http[= ]*//p' "$work/ports" 2>/dev/null | head -1)
  [ -n "$service_port" ] || service_port=$(grep -o '[0-9]\+' "$work/ports" 2>/dev/null | head -1)
  [ -n "$service_port" ] || { echo "FAIL: the local service did not start: $(cat "$work/service.log")" >&2; exit 1; }
  printf '[Hosts]\r\nService=127.0.0.1:%s\r\nSnapshot=127.0.0.1:%s\r\nMail=127.0.0.1:9\r\nCrashReport=127.0.0.1:9\r\n[Pages]\r\nPostInstall=\r\nUninstall=http://127.0.0.1:9/uninstall\r\n' \
    "$service_port" "$service_port" >"$work/service.ini"
  export VANTRIX_SERVICE_INI="Z:$work/service.ini"
}

# gui_export_devices VXSIM MACHINE WORK: a simulated PC's device and class
# keys as regedit files WORK/enum.reg and WORK/class.reg.
gui_export_devices() {
  "$1" export "$2" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum' "$3/enum.reg"
  "$1" export "$2" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class' "$3/class.reg"
}

# gui_import_devices WORK: those keys into the prefix (the server runs).
gui_import_devices() {
  local reg
  for reg in enum class; do
    "$VX_WINE" regedit /S "Z:$1/$reg.reg" </dev/null || { echo "FAIL: import of $reg.reg" >&2; exit 1; }
  done
}

# gui_copy_driver_infs MACHINE: the simulated PC's own driver INF files
# into the prefix's INF folder.
gui_copy_driver_infs() {
  local inf
  mkdir -p "$WINEPREFIX/drive_c/windows/inf"
  for inf in "$1/drive_c/Windows/INF"/oem*.inf; do
    [ -f "$inf" ] && cp "$inf" "$WINEPREFIX/drive_c/windows/inf/"
  done
  return 0
}

# --- The checks ----------------------------------------------------------
# Waits of expect_visible and expect_hidden, unless given. A wait ends as
# soon as its condition holds: the limit only bounds a failure, and has the
# room a loaded machine needs (a window's answer there takes seconds).
gui_wait_ms=10000
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# vxui answers 0, 1 (not found, timed out) or 2 (usage). Wine runs it
# through its start.exe, which starts vxui.exe as its child; now and then,
# under load, that start fails, and start.exe prints an error of its own
# on stdout ("Application could not be started ... ShellExecuteEx failed:
# Internal error.") and ends with 1: that text would be taken for vxui's
# answer (a control's text). vxui leaves a run stamp (VXUI_STAMP,
# tools/vxui/vxui_stamp.h), so a start that never became vxui is told
# apart: nothing was clicked or sent by it, its output is dropped (and
# said on stderr), and vxui is started again, up to three times; after
# that the call answers 3. Whatever else goes wrong in Wine is said too
# (not the program's fault).
vxui() {
  local try rc state base=$gui_tmp/vxui.$BASHPID
  for try in 1 2 3; do
    rm -f "$base.stamp"
    rc=0
    VXUI_STAMP="Z:$base.stamp" "$VX_WINE" "$vxui_exe" "$@" </dev/null >"$base.out" 2>"$base.err" || rc=$?
    state=$( (tr -d '\r' <"$base.stamp") 2>/dev/null)
    if [ -n "$state" ]; then
      cat "$base.out"
      cat "$base.err" >&2
      case "$state" in
        "exit $rc") ;;
        exit\ *)
          echo "note: vxui $1 answered ${state#exit } but Wine ended it with code $rc" >&2
          rc=${state#exit }
          ;;
        *) echo "note: vxui $1 began but did not end normally (code $rc)" >&2 ;;
      esac
      rm -f "$base".*
      return "$rc"
    fi
    echo "note: Wine did not start vxui $1 (try $try, code $rc); it printed:" \
      "$(cat "$base.out" "$base.err" | tr -d '\r' | tr '\n' ' ' | cut -c1-300)" >&2
  done
  rm -f "$base".*
  return 3
}
visible() { vxui wait "$1" 1 >/dev/null 2>&1; }
text_of() { vxui text "$1" | tr -d '\r'; }
# A window's rectangle from the dump, "WxH+X+Y" for import.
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
# A list's row windows are made a few per turn of the program's message
# loop after the list shows, and the list reads as hidden while a batch is
# being made: a count taken at once can be short.
# count_settles PREFIX EXPECTED [MS]: waits until EXPECTED visible controls'
# names start with PREFIX (20 s unless given); prints the last count.
count_settles() {
  local count deadline=$((SECONDS + ${3:-20000} / 1000))
  while :; do
    count=$(visible_count "$1")
    [ "$count" = "$2" ] || [ $SECONDS -ge $deadline ] && break
    sleep 0.3
  done
  echo "$count"
}
shot() {  # shot NAME [WINDOW_NAME]: SHOT_DIR/NAME.png, which must not be blank
  local geometry colours
  geometry=$(window_geometry "${2:-Form1a}")
  [ -n "$geometry" ] || { fail "no window ${2:-Form1a} for screenshot $1"; return; }
  sleep 0.4  # let the last paint land
  import -window root -crop "$geometry" +repage "$shots/$1.png" 2>/dev/null || fail "screenshot $1"
  # A blank picture has one colour only.
  colours=$(convert "$shots/$1.png" -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 16 ] || fail "screenshot $1 looks blank ($colours colours)"
}
expect_text() {  # expect_text NAME TEXT
  local got
  got=$(text_of "$1")
  [ "$got" = "$2" ] || fail "$1 shows '$got', expected '$2'"
}
expect_visible() { vxui wait "$1" "${2:-$gui_wait_ms}" >/dev/null 2>&1 || fail "$1 is not visible"; }
expect_hidden() { vxui gone "$1" "${2:-$gui_wait_ms}" >/dev/null 2>&1 || fail "$1 is still visible"; }

# Starts Vantrix (app_pid) and waits for its home page; the test ends
# failed without it.
gui_launch() {
  "$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
  app_pid=$!
  vxui wait Panel1Button1 30000 >/dev/null || { echo "FAIL: Vantrix did not show its home page" >&2; exit 1; }
}

# Close ends the program (within 20 seconds); else a failed check, with the
# top-level windows still shown. Answers whether it ended.
gui_close() {
  vxui click TopButton3
  gui_wait_end
  if kill -0 "$app_pid" 2>/dev/null; then
    fail "Vantrix did not end after Close"
    vxui dump | grep '"visible": true' | grep -v '"parent": "[A-Za-z]' >&2
    return 1
  fi
}
gui_wait_end() {
  for _ in $(seq 1 200); do
    kill -0 "$app_pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

# gui_finish SUCCESS_TEXT: the tally; exit 1 when a check failed.
gui_finish() {
  gui_stop_server
  [ "$failures" = 0 ] || { echo "$gui_name: $failures check(s) failed" >&2; exit 1; }
  echo "${1:-$gui_name: all checks passed}"
  exit 0
}
