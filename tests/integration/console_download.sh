#!/usr/bin/env bash
# "vantrix download" end to end on the sample PC: the packages its scan
# offers, fetched from the local service (which holds every package of the
# sample database, as dbgen writes them), checked and marked "Downloaded";
# the exit codes for no scan, a bad command line, an unknown package, a
# package the service cannot deliver intact, and an already complete one.
set -euo pipefail
vxsim=$1/vxsim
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
code() { local c=0; "$@" >"$tmp/out" 2>"$tmp/err" || c=$?; echo "$c"; }

# The service: the shipped sample database's packages under their download names.
mkdir -p "$tmp/root/downloads"
"$dbgen" packages "$tmp/root/downloads" >/dev/null
"$dbgen" db --size sample --arch 64 --packages "$tmp/root/downloads" "$tmp/sample.db" >/dev/null
"$service" --root "$tmp/root" --port-file "$tmp/ports" --smtp-port -1 >"$tmp/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -f "$tmp/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^http=//p' "$tmp/ports")
[ -n "$port" ] || fail "service did not start: $(cat "$tmp/service.log")"
printf '[Hosts]\nService=127.0.0.1:%s\nSnapshot=127.0.0.1:9\nMail=127.0.0.1:9\nCrashReport=127.0.0.1:9\n' \
  "$port" >"$tmp/service.ini"
export VANTRIX_SERVICE_INI=$tmp/service.ini

"$vxsim" create "$tmp/pc" desktop-win10-x64 >/dev/null
v() { "$vantrix" --machine "$tmp/pc" "$@"; }

[ "$(code v download)" = 2 ] || fail "no arguments: usage"
[ "$(code v download --all pkg)" = 2 ] || fail "--all with names: usage"
[ "$(code v download --all)" = 3 ] || fail "no scan yet: exit 3"
grep -q 'no scan yet' "$tmp/err" || fail "no scan message"

v scan --json >"$tmp/scan.json" || fail "scan"
[ "$(code v download no-such-package.zip)" = 2 ] || fail "unknown package: usage"

# Every offered package, with nDownloads 2.
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Vantrix]\n"nDownloads"=dword:00000002\n' \
  >"$tmp/n.reg"
"$vxsim" import "$tmp/pc" "$tmp/n.reg" >/dev/null || fail "nDownloads import"
[ "$(code v download --all --json)" = 0 ] || { cat "$tmp/err" >&2; fail "download --all"; }
cp "$tmp/out" "$tmp/all.json"
base=$(v info --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["BaseDir"])')
downloads=$(v info --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["DownloadDir"])')
python3 - "$tmp/all.json" "$tmp/scan.json" "$base" "$downloads" "$tmp/root/downloads" <<'PY' || fail "download result"
import hashlib, json, os, sys, configparser
d = json.load(open(sys.argv[1]))
scan = json.load(open(sys.argv[2]))
base, downloads, served = sys.argv[3], sys.argv[4], sys.argv[5]
offered = {u["FName"]: u["PackageName"] for u in scan["updates"]}
got = {p["file"]: p for p in d["packages"]}
assert set(got) == set(offered), (sorted(got), sorted(offered))
assert d["downloaded"] == len(offered) and d["failed"] == 0, d
for fname, p in got.items():
    assert p["outcome"] == "downloaded", p
    assert p["package"] == offered[fname], p
    data = open(os.path.join(downloads, p["package"]), "rb").read()
    assert data == open(os.path.join(served, fname), "rb").read(), fname
    ini = configparser.ConfigParser()
    ini.read(os.path.join(base, p["package"] + ".status"), encoding="utf-8-sig")
    assert int(ini["Settings"]["Downloaded"]) > 40000, p
PY

# Asked again: already there, nothing fetched; the history lists them.
[ "$(code v download --all)" = 0 ] || fail "second download"
grep -q 'already there' "$tmp/out" || fail "second run fetched again"
first=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["packages"][0]["package"])' "$tmp/all.json")
v history --json >"$tmp/history.json" || fail "history"
grep -q "\"$first\"" "$tmp/history.json" || fail "history lacks $first"

# A package the service spoils every time: three attempts, then exit 1 and
# no file. (The pause between attempts is the product's 5 seconds.)
fname=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["packages"][0]["file"])' "$tmp/all.json")
rm -f "$downloads/$first"
echo "/downloads/$fname=garbage:300" >"$tmp/root/faults.txt"
[ "$(code v download "$first" --json)" = 1 ] || fail "spoiled package: exit 1"
python3 - "$tmp/out" <<'PY' || fail "spoiled package result"
import json, sys
p = json.load(open(sys.argv[1]))["packages"][0]
assert p["outcome"] == "failed" and p["attempts"] == 3, p
PY
[ ! -e "$downloads/$first" ] || fail "spoiled file kept"
rm -f "$tmp/root/faults.txt"
echo "console download ok"
