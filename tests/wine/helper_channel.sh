#!/usr/bin/env bash
# The helper channel under Wine: the probe (standing in for Vantrix) starts
# the 64-bit Tolmark64.exe from a program folder whose name holds blanks and
# non-ASCII letters, and reads the shared record back after Tolmark64 ended.
#   helper_channel.sh TOLMARK64_EXE PROBE_X86_64 PROBE_I686
# The i686 probe runs on a 64-bit prefix (WOW64, as the product does) where
# the kernel can run 32-bit programs; otherwise that run is skipped with its
# reason and the x86_64 probe, which always runs, stands in for it.
set -uo pipefail
tolmark=$1 probe64=$2 probe32=$3
source "$(dirname "$0")/wine-env.sh"
[ -f "$WINEPREFIX/system.reg" ] || vx_wine_start
for f in "$tolmark" "$probe64"; do
  [ -f "$f" ] || { echo "missing $f: build the win64 tree first" >&2; exit 1; }
done

# "Programme (x86)\Vántrix Prüfung": the path CreateProcess must quote.
folder="$WINEPREFIX/drive_c/Programme (x86)/V$(printf '\xc3\xa1')ntrix Pr$(printf '\xc3\xbc')fung"
status=0

run_probe() {  # run_probe LABEL PROBE
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$tolmark" "$folder/Tolmark64.exe"
  cp "$2" "$folder/vx_helper_channel_probe.exe"
  echo "== $1 probe"
  # The probe's checks print themselves; its exit code is the verdict.
  if ! "$VX_WINE" "$folder/vx_helper_channel_probe.exe" </dev/null; then
    echo "FAIL: the $1 probe" >&2
    status=1
  fi
  rm -rf "$folder"
}

run_probe x86_64 "$probe64"

# Wine's 32-bit loader is a 32-bit Linux program: kernels built without
# 32-bit support cannot start it.
if ! [ -x /usr/lib/wine/wine ] || ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "SKIPPED (i686 probe): this kernel cannot run 32-bit programs (Wine's 32-bit loader" \
       "/usr/lib/wine/wine does not start), so the 32-bit program cannot run; the x86_64 probe" \
       "above stood in for it"
elif [ "$probe32" = - ] || [ ! -f "$probe32" ]; then
  echo "SKIPPED (i686 probe): no i686 build of the probe at '$probe32' (build the win32 preset" \
       "first, as scripts/test.sh does); the x86_64 probe above stood in for it"
else
  run_probe i686 "$probe32"
fi
exit $status
