#!/usr/bin/env bash
# Builds the x86_64 Vantrix and vxui, runs the window under Wine on a
# virtual display, drives it through every page and dialog, and saves the
# screenshots to build/screenshots/ (the same run the test command makes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Vantrix vxui
xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/wine/gui_session.sh build/win64 build/screenshots
