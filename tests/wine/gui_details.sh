#!/usr/bin/env bash
# The result page's bottom band of Vantrix (the x86_64 build) under Wine,
# driven by vxui: with the pointer on the page, a click on a row brings its
# device details forward (names, versions, dates, value columns after the
# captions); once the pointer leaves the page the summary returns. The
# database update sheet carries the list of what a scan includes. The
# fixture is the rows' one: a sample PC scanned natively against the local
# service, its device keys and package records copied into the prefix.
#   gui_details.sh BUILD_DIR SHOT_DIR NATIVE_BUILD_DIR     (inside xvfb-run)
# Exit 77 (skipped, reason printed) without the native tools.
fixture_name=gui_details fixture_work=gui-details
source "$(dirname "${BASH_SOURCE[0]}")/rows_fixture.sh"

shot details-home
# The update sheet holds the list of what a scan includes (hidden now).
[ "$(vxui text tsUpdateIncludesItem1 | tr -d '\r')" = "$(printf '\xe2\x80\xa2  Video drivers')" ] ||
  fail "the update sheet has no scan includes list"
[ -n "$(vxui text tsUpdateSystem2b | tr -d '\r')" ] || fail "the update sheet's system lines are empty"

vxui key Form1a ctrl+r
expect_visible tsResult
# A package that serves one device.
single=
for p in "${packages[@]}"; do
  [ "$(grep -c -- '-scan\]' "$base/$p.pre")" = 1 ] && { single=$p; break; }
done
[ -n "$single" ] || { fail "no package of the sample serves a single device"; single=${packages[0]}; }
expect_visible "Item:$single"
# The pointer onto the row (vxui hint moves it there), then the click.
vxui hint "Item:$single" 400 >/dev/null 2>&1
vxui click "Item:$single"
expect_visible pnlBottomPanel
expect_hidden lblScanResult
name=$(vxui text lblDeviceName | tr -d '\r')
[ -n "$name" ] || fail "the details show no device name"
for v in lblVersionValue1 lblVersionValue2 lblDateValue1 lblDateValue2; do
  [ -n "$(vxui text $v | tr -d '\r')" ] || fail "$v is empty"
done
# The values start right of their captions.
vxui dump | python3 -c '
import json, sys
d = {w["name"]: w for w in json.load(sys.stdin)["windows"] if w["visible"]}
for pair in ("lblVersion", "lblDate"):
    cap, val = d.get(pair + "Caption1"), d.get(pair + "Value1")
    if not cap or not val or val["rect"][0] < cap["rect"][2] + 17:
        sys.exit("the %s values do not start after their captions" % pair)
' || fail "details columns"
shot details-shown
echo "details of $single: $name"
# The pointer leaves the page: the summary comes back.
vxui hint TabLabel1 400 >/dev/null 2>&1
expect_hidden pnlBottomPanel
expect_visible lblScanResult
shot details-hidden

gui_close
gui_finish "all details checks passed; screenshots in $shots"
