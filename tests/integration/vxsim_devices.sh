#!/usr/bin/env bash
# vxsim's device verbs end to end, the way installer scripts use them: a
# sample package's INF installed for a hardware id, driver values set now
# and at the next restart, restart needs, faults, unplugging, and a reboot.
set -euo pipefail
bin=$1/vxsim
dbgen=$1/../dbgen/dbgen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

gpu='PCI\VEN_10DE&DEV_1C03&SUBSYS_37311462&REV_A1\4&1d5c7e1a&0&0019'
gpu_id='PCI\VEN_10DE&DEV_1C03&SUBSYS_37311462'
class_key='HKLM\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000'
"$bin" create "$tmp/pc" desktop-win10-x64 --no-database >/dev/null
"$dbgen" packages "$tmp/packages"
mkdir "$tmp/geforce"
(cd "$tmp/geforce" && unzip -q "$tmp"/packages/*geforce*-x64.zip)

# The package's own installer script, as the machine would start it.
VANTRIX_MACHINE="$tmp/pc" VANTRIX_VXSIM="$bin" sh "$tmp/geforce/setup.exe" | grep -q 'installed oem.*\.inf on' \
  || fail "setup.exe did not install"
"$bin" reg "$tmp/pc" "$class_key" | grep -q 'DriverVersion = REG_SZ 31.0.15.5222' || fail "class key version"
"$bin" devices "$tmp/pc" | grep -F "$gpu" | grep -q '31.0.15.5222' || fail "devices listing"
[ -f "$tmp/pc/drive_c/Windows/system32/drivers/geforce.sys" ] || fail "driver file not copied"

# A missing INF and an unknown device are refused with Windows' codes.
out=$("$bin" install-inf "$tmp/pc" "$gpu_id" "$tmp/absent.inf" 2>&1) && fail "missing INF accepted"
grep -q '0x00000002' <<<"$out" || fail "missing INF: $out"
out=$("$bin" install-inf "$tmp/pc" 'PCI\VEN_FFFF' "$tmp/geforce/driver/geforce.inf" 2>&1) && fail "unknown device accepted"
grep -q '0xE000020B' <<<"$out" || fail "unknown device: $out"

# Faults hold for every later process until switched off.
"$bin" fault "$tmp/pc" disk-full on
"$bin" install-inf "$tmp/pc" "$gpu_id" "$tmp/geforce/driver/geforce.inf" 2>/dev/null && fail "disk full ignored"
"$bin" fault "$tmp/pc" disk-full off
"$bin" fault "$tmp/pc" no-such-fault on 2>/dev/null && fail "unknown fault accepted"

# Changes now, changes at the next restart, and the restart itself.
"$bin" set-driver "$tmp/pc" "$gpu" --version 1.2.3.4 --date 1/2/2023 >/dev/null
"$bin" reg "$tmp/pc" "$class_key" | grep -q 'DriverDate = REG_SZ 1-2-2023' || fail "set-driver"
"$bin" set-driver "$tmp/pc" "$gpu_id" --version 5.6.7.8 --after-reboot | grep -q '^pending' || fail "pending"
"$bin" need-restart "$tmp/pc" "$gpu" >/dev/null
"$bin" devices "$tmp/pc" | grep -F "$gpu" | grep -q 'problem 14' || fail "restart need"
"$bin" reg "$tmp/pc" "$class_key" | grep -q 'DriverVersion = REG_SZ 1.2.3.4' || fail "applied too early"
before=$(grep -o 'BootTime=[0-9]*' "$tmp/pc/machine.ini")
sleep 0.01
"$bin" reboot "$tmp/pc" | grep -q '^rebooted' || fail "reboot"
"$bin" reg "$tmp/pc" "$class_key" | grep -q 'DriverVersion = REG_SZ 5.6.7.8' || fail "pending change"
"$bin" devices "$tmp/pc" | grep -F "$gpu" | grep -q ' ok$' || fail "restart need after reboot"
[ "$(grep -o 'BootTime=[0-9]*' "$tmp/pc/machine.ini")" != "$before" ] || fail "boot time"

# Unplugged devices stay as phantoms until plugged in again.
"$bin" remove-device "$tmp/pc" "$gpu" >/dev/null
"$bin" devices "$tmp/pc" | grep -F "$gpu" | grep -q 'not present' || fail "remove-device"
"$bin" reconnect-device "$tmp/pc" "$gpu" >/dev/null
"$bin" devices "$tmp/pc" | grep -F "$gpu" | grep -q ' ok$' || fail "reconnect-device"
"$bin" remove-device "$tmp/pc" "$gpu" --uninstall >/dev/null
"$bin" devices "$tmp/pc" | grep -qF "$gpu" && fail "uninstalled device still listed"
echo "ok"
