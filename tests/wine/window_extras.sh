#!/usr/bin/env bash
# The window's extras under Wine on the caller's X display: the computer
# model line (shortened, its full text as hint), the title buttons' hints,
# and "UninstallURL" recorded on the first start.
#   window_extras.sh BUILD_DIR SHOT_DIR        (inside xvfb-run)
# BUILD_DIR is the win64 build folder; the prefix is the GUI session's
# (BUILD_DIR/wine-gui), which these tests leave as they found it.
set -uo pipefail
build=$(cd "$1" && pwd)
shots=$2/extras
mkdir -p "$shots"
export WINEPREFIX=$build/wine-gui
source "$(dirname "$0")/wine-env.sh"
# Nothing leaves this machine: no welcome page opens, the uninstall page is
# on 127.0.0.1.
export VANTRIX_SERVICE_INI="Z:$(cd "$(dirname "$0")/../support" && pwd)/offline_service.ini"
app="$build/src/app/Vantrix.exe"
vxui_exe="$build/tools/vxui/vxui.exe"
[ -f "$app" ] && [ -f "$vxui_exe" ] || { echo "window_extras: build Vantrix and vxui first" >&2; exit 1; }

oem='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\OEMInformation'
wreg() { "$VX_WINE" reg "$@" </dev/null >/dev/null 2>&1; }
cleanup() {
  wreg delete "$oem" /f /reg:64
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}
vx_wine_fresh_prefix
wineserver -p
"$VX_WINE" wineboot </dev/null >/dev/null 2>&1
trap cleanup EXIT
# A fresh user, and a PC maker whose model is too long for the home page.
wreg delete 'HKCU\Software\Vantrix' /f
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix "$WINEPREFIX/drive_c/debug.pc"
model="Vantrix Test Works Workstation 9000 with a model name far too long for its line"
wreg add "$oem" /v Manufacturer /d "Vantrix Test Works" /f /reg:64
wreg add "$oem" /v Model /d "$model" /f /reg:64

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
vxui() { "$VX_WINE" "$vxui_exe" "$@" </dev/null; }

"$VX_WINE" "$app" </dev/null >/dev/null 2>&1 &
app_pid=$!
if ! vxui wait Panel1Button1 30000 >/dev/null; then
  echo "FAIL: Vantrix did not show its home page" >&2
  exit 1
fi

# The model names its maker: the model alone, cut to its line with "...".
shown=$(vxui text Panel1Label4b | tr -d '\r')
case "$shown" in
  *...) [ "${model#"${shown%...}"}" != "$model" ] || fail "model line '$shown' is not the start of the model" ;;
  *) fail "model line '$shown' is not shortened" ;;
esac
hint=$(vxui hint Panel1Label4b 8000 | tr -d '\r')
[ "$hint" = "$model" ] || fail "model line hints '$hint', expected the full model"
geometry=$(vxui dump | python3 -c '
import json, sys
for w in json.load(sys.stdin)["windows"]:
    if w["name"] == "Form1a" and w["visible"]:
        l, t, r, b = w["rect"]
        print("%dx%d+%d+%d" % (r - l, b - t, l, t))
        break')
if [ -n "$geometry" ]; then
  sleep 0.4
  import -window root -crop "$geometry" +repage "$shots/model-hint.png" 2>/dev/null || fail "screenshot model-hint"
fi

# Title buttons.
for pair in "TopButton1 About" "TopButton2 Minimize" "TopButton3 Close" "TopButton4 Help"; do
  set -- $pair
  hint=$(vxui hint "$1" 8000 | tr -d '\r')
  [ "$hint" = "$2" ] || fail "$1 hints '$hint', expected '$2'"
done

# The uninstall feedback page, recorded for the uninstaller.
url=$("$VX_WINE" reg query 'HKCU\Software\Vantrix' /v UninstallURL </dev/null 2>/dev/null | tr -d '\r' |
      awk '/UninstallURL/ {print $NF}')
[ "$url" = "http://127.0.0.1:9/uninstall" ] || fail "UninstallURL is '$url'"

vxui post VXUninstall
for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$failures" -gt 0 ]; then
  echo "window extras: $failures check(s) failed" >&2
  exit 1
fi
echo "window extras: all checks passed"
