# Sourced by the Wine runner and the test command: the prefix kept in the
# build tree, quiet, without Mono/Gecko prompts, and the loader this
# machine can run. Kernels without 32-bit support cannot start Wine's
# 32-bit loader, so the 64-bit one is used directly there.
vx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$vx_root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  VX_WINE=wine
else
  VX_WINE=/usr/lib/wine/wine64
fi
export VX_WINE

vx_wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
  fi
  # A running server and boot before ctest, or ctest's pipes hang on the
  # server that the first test would leave behind. A server still running
  # for this prefix from an earlier run is as good as a new one.
  if ! wineserver -p 2>/dev/null; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p
  fi
  "$VX_WINE" wineboot </dev/null >/dev/null 2>&1 || true
}

vx_wine_stop() { wineserver -k 2>/dev/null || true; }

# For a program that needs the caller's display: no server of the prefix
# may still run (it would be bound to another display or none), and the
# prefix is made when missing.
vx_wine_fresh_prefix() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi
}

# A prefix of its own whose registry right after its first boot is kept
# beside it, so that every run can start again from that registry with
# vx_wine_clean_registry (no server of the prefix may run meanwhile).
vx_wine_clean_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg.vxclean" ] || [ ! -f "$WINEPREFIX/user.reg.vxclean" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$VX_WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    cp "$WINEPREFIX/user.reg" "$WINEPREFIX/user.reg.vxclean"
    cp "$WINEPREFIX/system.reg" "$WINEPREFIX/system.reg.vxclean"
  fi
}
vx_wine_clean_registry() {
  cp "$WINEPREFIX/system.reg.vxclean" "$WINEPREFIX/system.reg"
  cp "$WINEPREFIX/user.reg.vxclean" "$WINEPREFIX/user.reg"
}
