#!/usr/bin/env bash
# "vantrix update-db" when things go wrong: an unreachable service is a
# failure (exit 5), not "up to date"; a second update while one runs says
# so; and a scan after an update killed half-way finds the old or the new
# database, never none.
set -euo pipefail
vxsim=$1/vxsim
build=$(cd "$1/../.." && pwd)
vantrix=$build/src/app/vantrix
tmp=$(mktemp -d)
service_pid=
cleanup() {
  [ -z "$service_pid" ] || { kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$build/tools/dbgen/dbgen" service "$tmp/svc" >/dev/null
"$build/tools/service/vantrix-service" --root "$tmp/svc" --port-file "$tmp/ports" --smtp-port -1 \
  >"$tmp/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -s "$tmp/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^http=//p' "$tmp/ports")
[ -n "$port" ] || fail "the service did not start"
printf '[Hosts]\nService=127.0.0.1:%s\nSnapshot=127.0.0.1:%s\n' "$port" "$port" >"$tmp/service.ini"
printf '[Hosts]\nService=127.0.0.1:1\nSnapshot=127.0.0.1:1\n' >"$tmp/nowhere.ini"
export VANTRIX_SERVICE_INI=$tmp/service.ini

"$vxsim" create "$tmp/pc" desktop-win10-x64 >/dev/null
base=$("$vantrix" --machine "$tmp/pc" info --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["BaseDir"])')
db_date() { python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT value FROM settings WHERE name=\"date\"").fetchone()[0])' "$base/Drivers64.db"; }
shipped=$(db_date)

# The service cannot be reached: the previous database is kept, exit 5.
set +e
VANTRIX_SERVICE_INI=$tmp/nowhere.ini "$vantrix" --machine "$tmp/pc" update-db >"$tmp/out" 2>&1
rc=$?
set -e
[ $rc -eq 5 ] || { cat "$tmp/out" >&2; fail "unreachable service exit $rc"; }
grep -q "could not be asked" "$tmp/out" || fail "unreachable service message"
[ "$(db_date)" = "$shipped" ] || fail "database changed"

# Killed updates, then a scan.
for step in extract renamed; do
  rm -f "$base/settings.ini"
  set +e
  VX_TEST_KILL_AT=$step "$build/tests/vx_update_child" "$base" "127.0.0.1:$port" >/dev/null 2>&1
  rc=$?
  set -e
  [ $rc -eq 137 ] || fail "update child not killed at $step (exit $rc)"
  [ -e "$base/Drivers64.db.prev" ] || fail "no interrupted update at $step"
  "$vantrix" --machine "$tmp/pc" scan --json >"$tmp/scan.json" || fail "scan after a kill at $step"
  [ ! -e "$base/Drivers64.db.prev" ] || fail ".prev left after the scan ($step)"
  if [ $step = extract ]; then
    [ "$(db_date)" = "$shipped" ] || fail "old database expected after $step"
  else
    [ "$(db_date)" = "$(date -u +%F)" ] || fail "new database expected after $step"
  fi
done

# Two updates at once: the second one says another update runs.
echo "/database/=stall:3" >"$tmp/svc/faults.txt"
"$vantrix" --machine "$tmp/pc" update-db --force >"$tmp/first" 2>&1 &
first=$!
for _ in $(seq 50); do [ -e "$base/Drivers64.db.prev" ] && break; sleep 0.1; done
set +e
"$vantrix" --machine "$tmp/pc" update-db --force >"$tmp/second" 2>&1
rc=$?
wait $first
set -e
[ $rc -eq 5 ] || { cat "$tmp/second" >&2; fail "second update exit $rc"; }
grep -q "another update" "$tmp/second" || fail "second update message"
rm -f "$tmp/svc/faults.txt"
[ -e "$base/Drivers64.db" ] || fail "no database after the two updates"
echo "update-db trust: ok"
