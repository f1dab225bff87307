#!/usr/bin/env bash
# The Wine tests' vxui helper (tests/wine/gui_fixture.sh) against a stand-in
# for Wine: a start that Wine turned into its start.exe (no run stamp,
# start.exe's error on stdout, code 1) is dropped and vxui is started again;
# vxui's own answers pass through untouched and are never repeated.
#   gui_fixture_vxui.sh VXSIM_DIR SOURCE_DIR
set -uo pipefail
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
check_fail() { echo "FAIL: $*" >&2; failed=1; }

# The stand-in takes one behaviour per start from $tmp/plan:
#   start.exe        Wine ran start.exe in vxui's place
#   ok RC            vxui ran and answered RC
#   lost RC WINE_RC  vxui answered RC, Wine ended it with WINE_RC
#   crash WINE_RC    vxui began and never finished
cat >"$tmp/wine" <<'SH'
#!/usr/bin/env bash
plan=$(dirname "$0")/plan
read -r what rc wine_rc <"$plan"
sed -i 1d "$plan"
echo start >>"$(dirname "$0")/starts"
stamp=${VXUI_STAMP#Z:}
case "$what" in
  start.exe)
    printf 'Application could not be started, or no application associated with the specified file.\r\nShellExecuteEx failed: Internal error.\r\n'
    exit 1 ;;
  ok) echo started >"$stamp"; echo "answer to $2 $3"; echo "exit $rc" >"$stamp"; exit "$rc" ;;
  lost) echo started >"$stamp"; echo "answer to $2 $3"; echo "exit $rc" >"$stamp"; exit "$wine_rc" ;;
  crash) echo started >"$stamp"; echo "half an answer"; exit "$rc" ;;
esac
SH
chmod +x "$tmp/wine"

source "$src/tests/wine/gui_fixture.sh"
VX_WINE=$tmp/wine
vxui_exe=vxui.exe
gui_tmp=$tmp/calls
mkdir -p "$gui_tmp"

# plan (starts separated by ';') | expected code | stdout | starts | stderr holds
while IFS='|' read -r plan want_rc want_out want_starts want_err; do
  tr ';' '\n' <<<"$plan" >"$tmp/plan"
  rm -f "$tmp/starts"
  out=$(vxui text lblInfo 2>"$tmp/err")
  rc=$?
  starts=$(wc -l <"$tmp/starts")
  [ "$rc" = "$want_rc" ] || check_fail "[$plan] answered $rc, expected $want_rc"
  [ "$out" = "$want_out" ] || check_fail "[$plan] printed '$out', expected '$want_out'"
  [ "$starts" = "$want_starts" ] || check_fail "[$plan] started Wine $starts times, expected $want_starts"
  if [ -n "$want_err" ]; then
    grep -q "$want_err" "$tmp/err" || check_fail "[$plan] said '$(cat "$tmp/err")', expected '$want_err'"
  else
    [ ! -s "$tmp/err" ] || check_fail "[$plan] said '$(cat "$tmp/err")', expected nothing"
  fi
done <<'CASES'
ok 0|0|answer to text lblInfo|1|
ok 1|1|answer to text lblInfo|1|
start.exe;ok 0|0|answer to text lblInfo|2|Wine did not start vxui text (try 1, code 1); it printed: Application could not be started
start.exe;start.exe;start.exe;ok 0|3||3|try 3, code 1
lost 0 5|0|answer to text lblInfo|1|answered 0 but Wine ended it with code 5
crash 9|9|half an answer|1|began but did not end normally (code 9)
CASES

[ -z "$(ls -A "$gui_tmp")" ] || check_fail "files of the calls were left: $(ls "$gui_tmp")"
[ "$failed" = 0 ] && echo "the vxui helper tells Wine's start.exe from vxui"
exit "$failed"
