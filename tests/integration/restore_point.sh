#!/usr/bin/env bash
# System Restore on the simulated machine from the command line: vxsim ages
# and switches the machine's restore points, "vantrix restore-point" asks
# for one as the backup page's button does.
set -euo pipefail
vxsim=$1/vxsim
vantrix=$(cd "$1/../.." && pwd)/src/app/vantrix
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$vxsim" create "$tmp/pc" desktop-win10-x64 --no-database >/dev/null
[ -z "$("$vxsim" restore-points "$tmp/pc")" ] || fail "a fresh machine has restore points"
[ "$("$vxsim" restore-points "$tmp/pc" add 23)" = 1 ] || fail "add"
[ "$("$vxsim" restore-points "$tmp/pc" add 48.5 13 'Old install')" = 2 ] || fail "add typed"

# The button makes a point whatever the age of the last one.
"$vantrix" --machine "$tmp/pc" restore-point --json >"$tmp/made.json" || fail "restore-point exit $?"
python3 - "$tmp/made.json" <<'PY' || fail "restore-point JSON"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["created"] is True and d["disabled"] is False, d
assert d["message"] == "System restore point successfully created!", d
assert d["sequence"] == 3 and d["error"] == 0, d
PY
"$vxsim" restore-points "$tmp/pc" >"$tmp/list"
[ "$(wc -l <"$tmp/list")" -eq 3 ] || fail "list: $(cat "$tmp/list")"
grep -Eq '^1  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC  type 0  complete   Restore point$' "$tmp/list" ||
  fail "list line 1: $(cat "$tmp/list")"
grep -q '^2 .* type 13  cancelled  Old install$' "$tmp/list" || fail "list line 2"
grep -q '^3 .* type 0  complete   Vantrix restore point$' "$tmp/list" || fail "list line 3"

# System Restore switched off, failing, or without its library: no point.
for state in disabled fails fails-end missing; do
  "$vxsim" restore-points "$tmp/pc" state "$state"
  [ "$("$vxsim" restore-points "$tmp/pc" state)" = "$state" ] || fail "state $state"
  out=$("$vantrix" --machine "$tmp/pc" restore-point 2>"$tmp/err") && fail "$state: exit 0"
  [ "$out" = "System restore point not created!" ] || fail "$state: $out"
  grep -q 'System Restore answered' "$tmp/err" || fail "$state: no reason given"
done
"$vxsim" restore-points "$tmp/pc" | grep -q '^4 .* type 13  cancelled' || fail "failed end not cancelled"
"$vxsim" restore-points "$tmp/pc" state normal

# The administrator's policy wins over everything.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore]\r\n"DisableSR"=dword:00000001\r\n' >"$tmp/policy.reg"
"$vxsim" import "$tmp/pc" "$tmp/policy.reg"
out=$("$vantrix" --machine "$tmp/pc" restore-point --json) && fail "policy: exit 0"
python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d["disabled"] and not d["created"] and d["message"]=="System restore point function is disabled!", d' "$out" ||
  fail "policy JSON: $out"

# Bad input says what is wrong.
"$vxsim" restore-points "$tmp/pc" state off 2>/dev/null && fail "unknown state accepted"
"$vxsim" restore-points "$tmp/pc" add soon 2>/dev/null && fail "bad hours accepted"
"$vxsim" restore-points "$tmp/pc" add 1 -3 2>/dev/null && fail "bad type accepted"
rc=0; "$vantrix" --machine "$tmp/pc" restore-point now 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || fail "extra argument: exit $rc"
echo "restore points ok"
