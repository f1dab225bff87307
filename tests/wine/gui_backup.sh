#!/usr/bin/env bash
# The backup tab under Wine on the caller's X display: a sample PC's
# devices are imported into a prefix of this test's own, then vxui drives
# Vantrix (the x86_64 build) through a backup of two devices, its restore,
# its deletion and the restore point button, saving a screenshot of every
# page.
#   gui_backup.sh BUILD_DIR SHOT_DIR VXSIM SAMPLE_DIR    (inside xvfb-run)
# Exit 77 (skipped) without a native vxsim (VXSIM "-").
source "$(dirname "${BASH_SOURCE[0]}")/gui_fixture.sh"
vxsim=$3
sample=$4
if [ "$vxsim" = - ]; then
  skip "no native vxsim (configure with -DVX_NATIVE_VXSIM_EXE=<linux build>/tools/vxsim/vxsim)"
fi
gui_begin gui_backup "$1" "$2" wine-gui-backup
gui_offline_service
work="$build/gui-backup-work"
rm -rf "$work"
mkdir -p "$work"

gui_stop_server
# The prefix's registry after its first boot is kept, so every run starts
# from it with only this sample's devices.
vx_wine_clean_prefix
vx_wine_clean_registry
# The backups stay inside this prefix (the user's folders are its own).
gui_own_user_folders

# The sample's devices and its driver INF files.
"$vxsim" create "$work/machine" "$sample" --no-database >/dev/null || { echo "vxsim create failed" >&2; exit 1; }
gui_export_devices "$vxsim" "$work/machine" "$work"
inf_dir="$WINEPREFIX/drive_c/windows/inf"
gui_copy_driver_infs "$work/machine"
gui_prepare_prefix
gui_import_devices "$work"
gui_fresh_user
rm -rf "$WINEPREFIX"/drive_c/users/*/Documents/Vantrix

rows() { vxui list "$1" rows | tr -d '\r'; }

gui_launch

# The tab's first page (the start-up work may still open the home page:
# the click is repeated until the tab shows).
for _ in $(seq 1 60); do
  vxui click TabLabel2
  vxui wait Panel3 500 >/dev/null 2>&1 && break
done
if ! vxui wait Panel3 1000 >/dev/null 2>&1; then
  fail "the backup tab did not open; visible windows:"
  vxui dump | grep '"visible": true' | grep -v '"parent": "[A-Za-z]' >&2
  gui_finish
fi
expect_visible Panel3Button4
shot backup-start

# Device selection: the list is built from the imported devices.
vxui click Panel3Button1
expect_visible Panel3A 60000
[[ "$(text_of Panel3AFound)" =~ ^Total\ drivers\ found:\ [1-9][0-9]*$ ]] || fail "Panel3AFound shows '$(text_of Panel3AFound)'"
[ "$(rows Panel3AList)" -gt 1 ] || fail "the device list has fewer than two rows"
# Next with nothing ticked asks for a device.
vxui click Panel3ANext
expect_visible TForm3a
expect_text lblInfo "Please select a device!"
vxui key TForm3a esc
expect_hidden TForm3a
# Two devices whose driver INF lies in the prefix: their rows are their
# positions written into the device list.
devices_ini=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Vantrix/Devices.ini 2>/dev/null | head -1)
[ -f "$devices_ini" ] || fail "no Devices.ini in the data folder"
picked=$(python3 - "$devices_ini" "$inf_dir" <<'EOF'
import configparser, os, sys
text = open(sys.argv[1], encoding="utf-8-sig", errors="replace").read()
ini = configparser.RawConfigParser(strict=False, interpolation=None)
ini.optionxform = str
ini.read_string(text)
infs = {f.lower() for f in os.listdir(sys.argv[2])}
rows = []
for s in ini.sections():
    inf = ini.get(s, "InfPath", fallback="").lower()
    if inf.startswith("oem") and inf in infs and ini.has_option(s, "nItem"):
        rows.append(int(ini.get(s, "nItem")))
print(" ".join(str(r) for r in sorted(rows)[:2]))
EOF
)
set -- $picked
[ $# = 2 ] || fail "fewer than two devices with their INF in the prefix ($picked)"
for row in "$@"; do vxui list Panel3AList check "$row" || fail "row $row not ticked"; done
vxui list Panel3AList select "$1"
sleep 0.3
[ -n "$(text_of Panel3ADetail2)" ] || fail "the selected device shows no driver version"
shot backup-select

# Settings: the default name, the folder, the kind; then the run.
vxui click Panel3ANext
expect_visible Panel3B
expect_text Panel3BSelected "Total drivers selected for backup: 2"
name=$(text_of Panel3BName)
[[ "$name" == "Backup "* ]] || fail "default backup name '$name'"
folder=$(text_of Panel3BFolder)
[[ "$folder" == *'\Vantrix\Backup\' ]] || fail "backup folder '$folder'"
shot backup-settings
vxui click Panel3BCreate
if vxui wait Panel3C 5000 >/dev/null 2>&1 && ! vxui wait Panel3D 200 >/dev/null 2>&1; then
  shot backup-progress
else
  echo "note: no backup-progress screenshot: the run ended before its page could be taken"
fi
expect_visible Panel3D 120000
expect_text Panel3DResult "Driver backup successfully completed!"
expect_text Panel3DLine1 "$name"
expect_text Panel3DLine3 "Files"
shot backup-result
backup_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/Documents/Vantrix/Backup/"$name" 2>/dev/null | head -1)
if [ -d "$backup_dir" ]; then
  n=$(find "$backup_dir" -name Log.txt | wc -l)
  [ "$n" = 2 ] || fail "$n driver records in $backup_dir, expected 2"
  [ "$(find "$backup_dir" -name Enum.reg | wc -l)" = 2 ] || fail "device keys not exported"
else
  fail "no backup folder $name"
fi
vxui click Panel3DClose
expect_hidden Panel3D

# Restore: the backup, its drivers, the question, the run and its result.
vxui click Panel3Button2
expect_visible Panel3E
[ "$(rows Panel3EList)" = 1 ] || fail "restore list rows: $(rows Panel3EList)"
shot restore-list
vxui list Panel3EList select 0
vxui click Panel3ENext
expect_visible Panel3F
[ "$(rows Panel3FList)" = 2 ] || fail "driver rows: $(rows Panel3FList)"
vxui click Panel3FCheckAll
vxui list Panel3FList select 0
shot restore-drivers
vxui click Panel3FRestore
expect_visible TForm3b
expect_text lblInfo "Are you sure to wish you restore the driver(s)?"
vxui click btnYes
expect_visible TForm3a 120000
expect_text lblInfo "2 driver(s) was successfully restored!"
shot restore-progress
vxui key TForm3a esc
expect_visible TForm3b
expect_text lblInfo "Would you like to reboot your PC now?"
vxui click btnNo
expect_hidden TForm3b
expect_hidden Panel3G

# Delete: the question, the result, back on the first page.
vxui click Panel3Button3
expect_visible Panel3H
vxui list Panel3HList check 0
shot delete-list
vxui click Panel3HDelete
expect_visible TForm3b
vxui click btnYes
expect_visible TForm3a
expect_text lblInfo "1 backup(s) was successfully removed!"
vxui key TForm3a esc
expect_hidden Panel3H
[ -d "$backup_dir" ] && fail "the deleted backup's folder is still there"

# The restore point button answers with its message (Wine has no System
# Restore, so either outcome is a message).
vxui click Panel3Button4
expect_visible TForm3a 60000
msg=$(text_of lblInfo)
case "$msg" in
  "System restore point successfully created!" | "System restore point not created!" | \
    "System restore point function is disabled!") ;;
  *) fail "restore point button says '$msg'" ;;
esac
shot restore-point
vxui key TForm3a esc

gui_close
gui_finish "all backup page checks passed; screenshots in $shots"
