#!/usr/bin/env bash
# "vantrix update --yes --json" end to end on each sample PC, against the
# local service holding the sample database's packages: every offered
# package gets an outcome and its devices, the exit code follows the
# outcomes, and after a restart the installs that waited for it are settled
# by the next start. Also the usage errors of install and update.
set -euo pipefail
vxsim=$(cd "$1" && pwd)/vxsim
build=$(cd "$1/../.." && pwd)
vantrix=$build/src/app/vantrix
dbgen=$build/tools/dbgen/dbgen
service=$build/tools/service/vantrix-service
tmp=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export VANTRIX_VXSIM=$vxsim

# The service as the demo runs it: every package of both architectures,
# the hand-picked sample packages among them.
"$dbgen" service --date "$(date -u +%F)" "$tmp/root" >/dev/null
"$service" --root "$tmp/root" --port-file "$tmp/ports" --smtp-port -1 >"$tmp/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -f "$tmp/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^http=//p' "$tmp/ports")
[ -n "$port" ] || fail "service did not start: $(cat "$tmp/service.log")"
printf '[Hosts]\nService=127.0.0.1:%s\nSnapshot=127.0.0.1:9\nMail=127.0.0.1:9\nCrashReport=127.0.0.1:9\n' \
  "$port" >"$tmp/service.ini"
export VANTRIX_SERVICE_INI=$tmp/service.ini

for sample in desktop-win10-x64 laptop-win7-x86; do
  pc=$tmp/$sample
  "$vxsim" create "$pc" "$sample" >/dev/null
  v() { "$vantrix" --machine "$pc" "$@"; }
  c=0; v update extra >/dev/null 2>&1 || c=$?
  [ "$c" = 2 ] || fail "$sample: update with a name: usage, got $c"
  c=0; v install >/dev/null 2>&1 || c=$?
  [ "$c" = 2 ] || fail "$sample: install without a package: usage, got $c"

  c=0; v update --yes --json >"$tmp/update.json" 2>"$tmp/update.err" || c=$?
  python3 - "$tmp/update.json" "$c" "$sample" <<'PY' || { cat "$tmp/update.err" >&2; fail "$sample: update"; }
import json, sys
d = json.load(open(sys.argv[1]))
code, sample = int(sys.argv[2]), sys.argv[3]
allowed = {"installed", "restart-needed", "after-restart", "failed", "cancelled", "not-downloaded"}
packages = d["packages"]
assert packages, "nothing offered"
for p in packages:
    assert p["outcome"] in allowed, p
    assert p["devices"], p
    # Nothing was cancelled (the service lacks some packages of the
    # sample database: those are "not-downloaded").
    assert p["outcome"] != "cancelled", p
outcomes = {p["outcome"] for p in packages}
assert "installed" in outcomes, outcomes
if outcomes - {"installed", "restart-needed", "after-restart"}:
    assert code == 1, code
elif outcomes & {"restart-needed", "after-restart"}:
    assert code == 3010, code
else:
    assert code == 0, code
json.dump([p["package"] for p in packages if p["outcome"] == "after-restart"],
          open(sys.argv[1] + ".later", "w"))
json.dump([p["package"] for p in packages if p["outcome"] == "installed"],
          open(sys.argv[1] + ".now", "w"))
PY
  # The restart settles what waited for it; the installed stay installed.
  "$vxsim" reboot "$pc" >/dev/null
  v history --json >"$tmp/history.json" || fail "$sample: history"
  python3 - "$tmp/history.json" "$tmp/update.json" <<'PY' || fail "$sample: after the restart"
import json, sys
h = json.load(open(sys.argv[1]))
rows = h["packages"] if isinstance(h, dict) else h
state = {r.get("PackageName", r.get("package")): r.get("State", r.get("state")) for r in rows}
for name in json.load(open(sys.argv[2] + ".now")) + json.load(open(sys.argv[2] + ".later")):
    # 3: the package state "installed".
    assert state.get(name) in (3, "3", "installed"), (name, state.get(name), state)
PY
done
echo "console update: ok"
