#!/usr/bin/env bash
# Installer scripts run through vxsim: exit codes, children left behind,
# msiexec packages, and clear errors for bad lines.
set -euo pipefail
bin=$1/vxsim
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$bin" create "$tmp/pc" desktop-win10-x64 --no-database >/dev/null
pkg="$tmp/pc/drive_c/Drivers/pkg"
mkdir -p "$pkg/data"
printf '#!vxsim\n# launcher\nstart "data\\real setup.exe" /quiet\nexit 7\n' >"$pkg/setup.exe"
printf '#!vxsim\nwindow main 640 480 "Driver Setup"\nwait-file done 5000\n' >"$pkg/data/real setup.exe"
set +e
"$bin" run "$tmp/pc" "$pkg/setup.exe"
rc=$?
set -e
[ "$rc" -eq 7 ] || fail "exit code $rc"
"$bin" posted "$tmp/pc" | grep -q 'started C:\\Drivers\\pkg\\data\\real setup.exe /quiet' ||
  fail "child not recorded: $("$bin" posted "$tmp/pc")"
touch "$pkg/data/done"

# A package opened through the machine's msiexec runs its script.
printf '#!vxsim\nexit 3\n' >"$pkg/driver.msi"
set +e
"$bin" msiexec "$tmp/pc" /i 'C:\Drivers\pkg\driver.msi'
rc=$?
"$bin" msiexec "$tmp/pc" /i 'C:\Drivers\pkg\setup.txt' 2>/dev/null
rc_missing=$?
set -e
[ "$rc" -eq 3 ] || fail "msiexec exit code $rc"
[ "$rc_missing" -ne 0 ] || fail "msiexec on a missing package: $rc_missing"

# Bad lines stop the script with the file and line named.
printf '#!vxsim\nsleep 1\nfly away\n' >"$pkg/bad.exe"
out=$("$bin" run "$tmp/pc" "$pkg/bad.exe" 2>&1) && fail "unknown verb accepted"
grep -q 'bad.exe:3: unknown verb' <<<"$out" || fail "unknown verb: $out"
printf '#!vxsim\nwindow w wide 10\n' >"$pkg/bad2.exe"
out=$("$bin" run "$tmp/pc" "$pkg/bad2.exe" 2>&1) && fail "bad window accepted"
grep -q 'bad2.exe:2: window sizes must be numbers' <<<"$out" || fail "bad window: $out"
# Numbers a verb cannot carry out are refused before anything runs.
while IFS='|' read -r line why; do
  printf '#!vxsim\n%s\n' "$line" >"$pkg/bad3.exe"
  out=$("$bin" run "$tmp/pc" "$pkg/bad3.exe" 2>&1) && fail "accepted: $line"
  grep -qF "bad3.exe:2: $why" <<<"$out" || fail "$line: $out"
done <<'CASES'
window w 640 480 --at 2147483600 0|window rectangle out of range
window w 99999999999999999999 10|window sizes must be numbers
sleep -1|sleep needs milliseconds
sleep 4294967296|sleep needs milliseconds
wait-file x 1e3|wait-file needs milliseconds
exit 4294967296|exit needs a number
CASES
"$bin" verbs | grep -q '^start-service PROGRAM' || fail "verbs"
echo "installer scripts ok"
