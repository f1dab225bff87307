#!/usr/bin/env bash
# The window's extras under Wine on the caller's X display: the computer
# model line (shortened, its full text as hint), the title buttons' hints,
# and "UninstallURL" recorded on the first start.
#   window_extras.sh BUILD_DIR SHOT_DIR        (inside xvfb-run)
# BUILD_DIR is the win64 build folder; the prefix is the GUI session's
# (BUILD_DIR/wine-gui), which these tests leave as they found it.
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
gui_begin "window extras" "$1" "$2/extras" wine-gui
# Nothing leaves this machine: no welcome page opens, the uninstall page is
# on 127.0.0.1.
gui_offline_service
oem='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\OEMInformation'
wreg() { "$VX_WINE" reg "$@" </dev/null >/dev/null 2>&1; }
gui_prepare_prefix
gui_on_exit 'wreg delete "$oem" /f /reg:64'
# A fresh user, and a PC maker whose model is too long for the home page.
gui_fresh_user
model="Vantrix Test Works Workstation 9000 with a model name far too long for its line"
wreg add "$oem" /v Manufacturer /d "Vantrix Test Works" /f /reg:64
wreg add "$oem" /v Model /d "$model" /f /reg:64

gui_launch

# The model names its maker: the model alone, cut to its line with "...".
shown=$(vxui text Panel1Label4b | tr -d '\r')
case "$shown" in
  *...) [ "${model#"${shown%...}"}" != "$model" ] || fail "model line '$shown' is not the start of the model" ;;
  *) fail "model line '$shown' is not shortened" ;;
esac
hint=$(vxui hint Panel1Label4b 8000 | tr -d '\r')
[ "$hint" = "$model" ] || fail "model line hints '$hint', expected the full model"
geometry=$(window_geometry Form1a)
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
gui_wait_end
gui_finish "window extras: all checks passed"
