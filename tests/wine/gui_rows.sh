#!/usr/bin/env bash
# Result rows, downloads, installs and the download history of Vantrix (the
# x86_64 build) under Wine, driven by vxui. A sample PC is scanned natively
# against the local service; its device keys go into the Wine prefix and
# its package records into the program's data folder there, so the window
# lists the same offers. The rows download from the local service (status
# files marked), the history lists them, Delete removes one, and an
# install runs through the install sheets to its end while the window
# keeps answering.
#   gui_rows.sh BUILD_DIR SHOT_DIR NATIVE_BUILD_DIR     (inside xvfb-run)
# Exit 77 (skipped, reason printed) without the native tools.
fixture_name=gui_rows fixture_work=gui-rows
source "$(dirname "${BASH_SOURCE[0]}")/rows_fixture.sh"

# Nothing downloaded yet: the history shows its empty sheet.
vxui click TabLabel3
expect_visible tsHistoryEmpty
shot rows-history-empty

# The offers as rows; connected packages start ticked.
vxui key Form1a ctrl+r
expect_visible tsResult
# As after a scan: the Scan tab in front and the summary line filled.
expect_visible Tab1
case "$(vxui text lblScanResult | tr -d '\r')" in
  *" new drivers in "*" driver packages found for your computer") ;;
  *) fail "the result page's summary line is empty after Ctrl+R" ;;
esac
for p in "${packages[@]}"; do expect_visible "Item:$p"; done
shot rows-result
# A package with several devices opens its device list and closes it again.
multi=
for p in "${packages[@]}"; do
  [ "$(grep -c -- '-scan\]' "$base/$p.pre")" -gt 1 ] && { multi=$p; break; }
done
if [ -n "$multi" ]; then
  vxui click "Devices:$multi"
  expect_visible "List:$multi"
  shot rows-device-list
  vxui click "Devices:$multi"
  expect_hidden "List:$multi"
else
  echo "note: no package of the sample serves several devices; the device list is not shown"
fi

# Download selected: the question, then every ticked row downloads.
vxui click btnFixAll
expect_visible TForm3e
shot rows-download-question TForm3e
vxui click btnOK
expect_hidden TForm3e
# The window's answer time while the downloads run (reported; a hang fails).
latency=$(vxui latency 50 | tr -d '\r')
echo "message loop while downloading: $latency"
worst=$(sed -n 's/.*"worst_ms": \([0-9.]*\).*/\1/p' <<<"$latency")
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 1e9) < 1000 else 1)' "${worst:-}" ||
  fail "the window did not answer within a second while downloads ran ($latency)"
shot rows-downloading
downloaded=()
for p in "${packages[@]}"; do
  if grep -q '^IsConnected=1' "$base/$p.pre"; then
    if vxui wait "Install:$p" 60000 >/dev/null 2>&1; then
      downloaded+=("$p")
      [ -f "$downloads/$p" ] || fail "$p: no file in the download folder"
      grep -q '^Downloaded=' "$base/$p.status" || fail "$p: the status file does not say Downloaded"
    else
      fail "$p did not finish downloading"
    fi
  fi
done
[ "${#downloaded[@]}" -ge 2 ] || fail "only ${#downloaded[@]} rows downloaded"
shot rows-downloaded

# The history lists them, each "Downloaded".
vxui click TabLabel3
expect_visible frmHistory
count=$(count_settles "Item:" "${#downloaded[@]}")
[ "$count" = "${#downloaded[@]}" ] || fail "the history lists $count rows, expected ${#downloaded[@]}"
for p in "${downloaded[@]}"; do expect_text "Status:$p" "Downloaded"; done
victim=${downloaded[0]}
vxui click "Item:$victim"
expect_visible pnlDownloaded
expect_visible btnInstall
shot rows-history

# Delete removes one: question, files gone, one row fewer.
vxui click btnDelete
expect_visible TForm3b
vxui click btnYes
expect_hidden "Item:$victim"
[ -f "$downloads/$victim" ] && fail "$victim: the package file is still there"
[ -f "$base/$victim.status" ] && fail "$victim: the status file is still there"
count=$(count_settles "Item:" $((${#downloaded[@]} - 1)))
[ "$count" = $((${#downloaded[@]} - 1)) ] || fail "after Delete the history lists $count rows"
shot rows-history-deleted

# An install from the history runs through the sheets to its end while the
# window keeps answering (Wine's own device calls decide nothing here).
target=${downloaded[1]}
vxui click "Item:$target"
vxui click btnInstall
ended=
for _ in $(seq 240); do
  for sheet in tsSuccess tsFailedInstall; do
    if vxui wait "$sheet" 1 >/dev/null 2>&1; then ended=$sheet; break 2; fi
  done
  worst=$(vxui latency 3 | sed -n 's/.*"worst_ms": \([0-9.]*\).*/\1/p')
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 1e9) < 1000 else 1)' "${worst:-}" ||
    fail "the window stopped answering during the install (${worst:-no answer} ms)"
  sleep 0.5
done
if [ -n "$ended" ]; then
  echo "install of $target ended on $ended"
  shot "rows-install-end"
  if [ "$ended" = tsSuccess ]; then vxui click btnSuccess; else vxui click btnFailedInstall; fi
  expect_visible frmHistory
else
  fail "the install did not reach its last sheet"
  shot rows-install-stuck
fi

gui_close
gui_finish "all row checks passed; screenshots in $shots"
