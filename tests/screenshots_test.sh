#!/usr/bin/env bash
# The screenshot tool draws the real windows after a real run on its tree: every picture is
# written, and the report window's pages show what that run found (the tree is the script's
# own, so the figures are known).   tests/screenshots_test.sh BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:?usage: tests/screenshots_test.sh BUILD}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
log="$out/log.txt"
bash "$here/scripts/screenshots.sh" --offscreen --bin "$bin" "$out/pictures" > "$log" 2>&1 || {
  cat "$log"; echo "the screenshot tool failed"; exit 1; }
failed=0
expect() {
  grep -qxF "$1" "$log" || { echo "missing: $1"; failed=1; }
}
expect "report-added: 10 items, 34.25 KB"
expect "report-updated: 1 items, 6.84 KB"
expect "report-excluded: 2 items, 14 bytes"
expect "report-unmatched: 2 items, 5.86 KB"
expect "report-messages: 1 items, 0 bytes"
expect "report-deletions: 2 items, 5.86 KB"
if grep -q '^FAILED' "$log"; then grep '^FAILED' "$log"; failed=1; fi
pictures=$(ls "$out/pictures"/*.png | wc -l)
[ "$pictures" -ge 30 ] || { echo "only $pictures pictures"; failed=1; }
[ $failed -eq 0 ] || { echo "--- the tool's output:"; grep -v '^wrote' "$log"; exit 1; }
echo "$pictures pictures, the report pages as the run left them"
