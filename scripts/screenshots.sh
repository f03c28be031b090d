#!/usr/bin/env bash
# Draws every window of the program under a virtual display and writes one PNG per form and
# per page into DIR:   scripts/screenshots.sh DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: scripts/screenshots.sh DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
[ -x "$here/build/fernhold32_screenshots" ] || {
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}
cmake --build "$here/build" --target fernhold32_screenshots vkrschdl_screenshots >&2
# A small home with folders and files, so that the trees and lists show something.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents/Letters" "$home/Documents/Reports 2026" "$home/Backup/Documents"
mkdir -p "$home/Backup/Documents/Letters" "$home/Backup/Documents/Reports 2026"  # pairs for the builder's rows
for i in 1 2 3 4 5 6; do echo "letter $i" > "$home/Documents/Letters/letter$i.txt"; done
for i in 1 2 3; do head -c $((i * 7000)) /dev/zero > "$home/Documents/report$i.doc"; done
# A deep folder for the trees, and files for the target pane.
deep="$home/Documents/Letters/2026/Clients/Harbour Office/Drafts/Final"
mkdir -p "$deep"
for n in offer invoice reminder; do echo "$n" > "$deep/$n.txt"; done
for n in letter1.txt report1.doc setup.exe; do head -c 3000 /dev/zero > "$home/Backup/Documents/$n"; done
export FERNHOLD_HOME="$home"
unset WAYLAND_DISPLAY
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$here/build/fernhold32_screenshots" "$out" "$home/Documents" "$home/Backup/Documents"
# The scheduler's windows, with its settings file and log in the same small home.
xvfb-run -a -s "-screen 0 1280x1024x24" "$here/build/vkrschdl_screenshots" "$out"
