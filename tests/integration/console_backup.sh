#!/usr/bin/env bash
# "vantrix backup" end to end on the sample PC: a backup of three devices
# (and all of them), the list, a restore after the drivers changed with its
# restart exit code, the refused names, and deleting a driver and a backup.
set -euo pipefail
vxsim=$1/vxsim
build=$(cd "$1/../.." && pwd)
vantrix=$build/src/app/vantrix
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
code() { local c=0; "$@" >"$tmp/out" 2>"$tmp/err" || c=$?; echo "$c"; }

"$vxsim" create "$tmp/pc" desktop-win10-x64 >/dev/null
v() { "$vantrix" --machine "$tmp/pc" "$@"; }
wifi='PCI\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A\4&2b9e4ac3&0&00E5'
lan='PCI\VEN_10EC&DEV_8168&SUBSYS_7C021462&REV_15\4&3b5c6e2f&0&00E4'
gpio='ACPI\AMDI0030\0'
class_key='HKLM\SYSTEM\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}\0001'

# The command line.
for bad in "backup" "backup create" "backup create B" "backup frob" "backup list --zip" \
           "backup create a*b --all" "backup create c:x --all" "backup create .. --all" \
           "backup restore ../x --yes" "backup delete a/b --yes"; do
  # shellcheck disable=SC2086
  [ "$(code v $bad)" = 2 ] || fail "$bad: usage expected"
done
[ "$(code v backup create B --device 'no such device')" = 2 ] || fail "unknown device: usage"

[ "$(code v backup create Three --device "$wifi" --device "$lan" --device "$gpio" --json)" = 0 ] \
  || { cat "$tmp/err" >&2; fail "create"; }
python3 - "$tmp/out" <<'PY' || fail "create result"
import json, sys
d = json.load(open(sys.argv[1]))
assert len(d["drivers"]) == 3 and d["files"] >= 6 and not d["cancelled"], d
PY
[ "$(code v backup create Zipped --zip --all)" = 0 ] || fail "create --zip --all"
[ "$(code v backup create Three --all)" = 1 ] || fail "an existing backup is kept without --yes"
[ "$(code v backup list --json)" = 0 ] || fail "list"
python3 - "$tmp/out" <<'PY' || fail "list result"
import json, sys
d = json.load(open(sys.argv[1]))
names = [b["name"] for b in d["backups"]]
assert names == ["Three", "Zipped"], names
zipped = d["backups"][1]["drivers"]
assert len(zipped) > 100 and all(x["kind"] == 1 for x in zipped), len(zipped)
PY

# The drivers change; the restore brings them back and asks for a restart.
"$vxsim" set-driver "$tmp/pc" "$wifi" --version 99.0.0.0 >/dev/null
before=$("$vxsim" reg "$tmp/pc" "$class_key" | grep -c 99.0.0.0 || true)
[ "$before" -ge 1 ] || fail "the driver did not change"
# A Linux exit status keeps the low byte of 3010.
[ "$(code v backup restore Three --yes)" = $((3010 % 256)) ] || { cat "$tmp/err" >&2; fail "restore: 3010"; }
grep -q '3 driver(s) was successfully restored!' "$tmp/out" || fail "restore message"
! "$vxsim" reg "$tmp/pc" "$class_key" | grep -q 99.0.0.0 || fail "the class key was not restored"
[ "$(code v backup restore Zipped --driver 'No such driver' --yes)" = 1 ] || fail "unknown driver"
[ "$(code v backup restore Three)" = 1 ] || fail "restore without --yes off a terminal"

# Delete one driver, then the backups.
first=$(v backup list --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["backups"][0]["drivers"][0]["name"])')
[ "$(code v backup delete Three --driver "$first" --yes)" = 0 ] || fail "delete a driver"
n=$(v backup list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["backups"][0]["drivers"]))')
[ "$n" = 2 ] || fail "two drivers left, not $n"
[ "$(code v backup delete Three --yes)" = 0 ] || fail "delete"
[ "$(code v backup delete Zipped --yes)" = 0 ] || fail "delete"
[ "$(code v backup delete Zipped --yes)" = 1 ] || fail "deleting again"
[ "$(code v backup list --json)" = 0 ] || fail "list"
grep -q '"backups": *\[ *\]' "$tmp/out" || fail "backups left: $(cat "$tmp/out")"
echo "console backup: ok"
