#!/usr/bin/env bash
# The window's pictures: the drawing script makes every picture the code
# asks for, at the size its name or the frame gives, plus the icon and the
# resource script.
#   window_images.sh VXSIM_DIR SOURCE_DIR
set -uo pipefail
src=$2
py=/usr/bin/python3
if ! "$py" -c 'import PIL' 2>/dev/null; then
  echo "skipped: Pillow (python3-pil) is missing; scripts/setup.sh installs it"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$py" "$src/data/images/draw_images.py" "$tmp" || { echo "FAIL: the drawing script failed" >&2; exit 1; }
"$py" - "$tmp" "$src/src/ui" <<'PY'
import os, re, sys
from PIL import Image
out, code = sys.argv[1], sys.argv[2]
failures = []
# Every picture name the views pass as a literal.
names = set()
pattern = re.compile(r'(?:FindPicture\(|SetImageActiveResID\([^,()]+,\s*)"([A-Za-z0-9_]+)"')
for root, _, files in os.walk(code):
    for f in files:
        text = open(os.path.join(root, f), encoding="utf-8").read()
        names |= set(pattern.findall(text))
        names |= set(re.findall(r'"((?:Button|Form|tabs_|icon_|button_|Panel)[A-Za-z0-9_]*)"', text)) & set(
            n[:-4] for n in os.listdir(out) if n.endswith(".png"))
names |= {"tabs_main_%d" % i for i in range(1, 6)} | {"tabs_settings_%d" % i for i in range(1, 4)}
names |= {"tabs_about_1", "tabs_about_2"} | {"PleaseWait%02d" % i for i in range(1, 13)}
names |= {"icon_backup", "icon_restore", "icon_delete", "icon_restore_point", "icon_success", "icon_settings",
          "icon_about", "icon_backup_driver", "icon_install_success", "icon_install_fail", "Panel2A", "Panel",
          "Panel1", "Panel1C", "Panel5a", "Panel5b", "Panel5c", "logo_big", "StartScan", "ButtonBackup",
          "ButtonCancelMicro", "FixNow", "button_checked", "button_unchecked", "Form1a", "Form1b", "Form3",
          "Form3d", "Form4"}
sizes = {"Form1a": (800, 603), "ButtonCancelMicro": (22, 22)}
for n in ("Panel", "Panel1", "Panel1C", "Panel2A", "Panel5a", "Panel5b", "Panel5c"):
    sizes[n] = (760, 450)
rc = open(os.path.join(out, "images.rc")).read()
frames = []
for name in sorted(names):
    path = os.path.join(out, name + ".png")
    if not os.path.exists(path):
        failures.append("missing picture " + name)
        continue
    img = Image.open(path)
    m = re.search(r"(\d+)x(\d+)$", name)
    want = (int(m.group(1)), int(m.group(2))) if m else sizes.get(name)
    if want and img.size != want:
        failures.append("%s is %dx%d, not %dx%d" % ((name,) + img.size + want))
    if img.mode != "RGBA":
        failures.append(name + " has no alpha channel")
    if '%s RCDATA "%s.png"' % (name.upper(), name) not in rc:
        failures.append(name + " is not in images.rc")
    if name.startswith("PleaseWait"):
        frames.append(img.tobytes())
if len(set(frames)) != 12:
    failures.append("the twelve please-wait frames are not all different")
if Image.open(os.path.join(out, "Vantrix.ico")).format != "ICO":
    failures.append("Vantrix.ico is not an icon")
for f in failures:
    print("FAIL: " + f, file=sys.stderr)
print("%d pictures checked" % len(names))
sys.exit(1 if failures else 0)
PY
