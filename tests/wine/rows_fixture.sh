# The fixture of the rows' Wine tests, sourced by gui_rows.sh and
# gui_details.sh (which set fixture_name and fixture_work first): a sample
# PC scanned natively against the local service, its device keys imported
# into the prefix and its package records copied into the program's data
# folder, the service ini pointing at 127.0.0.1 only, and the vxui helpers.
#   arguments as the sourcing script's: BUILD_DIR SHOT_DIR NATIVE_BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
native=${3:-}
for tool in tools/vxsim/vxsim tools/dbgen/dbgen src/app/vantrix tools/service/vantrix-service; do
  if [ -z "$native" ] || [ ! -x "$native/$tool" ]; then
    skip "no native $tool (configure with -DVX_NATIVE_SERVICE_EXE=<linux build>/tools/service/vantrix-service and build the Linux tree)"
  fi
done
gui_begin "$fixture_name" "$1" "$2" wine-gui

work=$build/$fixture_work
rm -rf "$work"
mkdir -p "$work"

# --- The fixture, natively: sample PC, service, database update, scan ------
"$native/tools/vxsim/vxsim" create "$work/pc" desktop-win10-x64 >/dev/null || { echo "FAIL: vxsim create" >&2; exit 1; }
"$native/tools/dbgen/dbgen" service "$work/svc" >/dev/null || { echo "FAIL: dbgen service" >&2; exit 1; }
gui_start_service "$native/tools/service/vantrix-service" "$work/svc" "$work" --record "$work/record"
VANTRIX_SERVICE_INI=$work/service.ini "$native/src/app/vantrix" --machine "$work/pc" update-db >/dev/null &&
  VANTRIX_SERVICE_INI=$work/service.ini "$native/src/app/vantrix" --machine "$work/pc" scan >"$work/scan.txt" ||
  { echo "FAIL: native update and scan" >&2; exit 1; }
sim_base="$work/pc/drive_c/Users/Alex/AppData/Roaming/Vantrix"
mapfile -t packages < <(cd "$sim_base" && ls *.pre | sed 's/\.pre$//')
[ "${#packages[@]}" -ge 3 ] || { echo "FAIL: the sample scan offered ${#packages[@]} packages" >&2; exit 1; }
gui_export_devices "$native/tools/vxsim/vxsim" "$work/pc" "$work"

# --- The prefix ---------------------------------------------------------------
gui_prepare_prefix
gui_import_devices "$work"
gui_fresh_user
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v -i '/public/$' | head -1)
base="${user_dir}AppData/Roaming/Vantrix"
downloads="${user_dir}Documents/Vantrix/Drivers"
rm -rf "$base" "$downloads"
mkdir -p "$base" "$downloads"
cp "$sim_base"/*.pre "$sim_base"/*.status "$base/"
# Ctrl+R (a developer aid) fills the result rows from these records.
echo >"$WINEPREFIX/drive_c/debug.pc"

gui_launch
