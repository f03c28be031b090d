#!/usr/bin/env bash
# Draws every window of the program under a virtual display, after a real run on a small tree
# of folders, and writes one PNG per form and per page into DIR:
#   scripts/screenshots.sh DIR
#   scripts/screenshots.sh --offscreen --bin BUILD DIR   (the tests: Qt's offscreen platform,
#                                                         the programs already built in BUILD)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
offscreen=0
bin=""
while [ $# -gt 1 ]; do
  case "$1" in
    --offscreen) offscreen=1; shift ;;
    --bin) bin="$2"; shift 2 ;;
    *) break ;;
  esac
done
out="${1:?usage: scripts/screenshots.sh [--offscreen] [--bin BUILD] DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [ -z "$bin" ]; then
  bin="$here/build"
  [ -x "$bin/fernhold32_screenshots" ] || {
    cmake -S "$here" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  }
  cmake --build "$bin" --target fernhold32_screenshots vkrschdl_screenshots >&2
fi
# draw PROGRAM ARGS...: under a virtual display, or on Qt's offscreen platform.
draw() {
  if [ $offscreen -eq 1 ]; then
    QT_QPA_PLATFORM=offscreen "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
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
# What the pictures' run finds: an older copy to update, a copy of another size with the same
# date (a message), files that have no source (deleted by the run), files an exclusion skips.
touch -d "2025-01-15 09:30" "$home/Backup/Documents/report1.doc"
echo "an older draft" > "$home/Backup/Documents/Letters/letter3.txt"
touch -r "$home/Documents/Letters/letter3.txt" "$home/Backup/Documents/Letters/letter3.txt"
echo "backup" > "$home/Documents/report1.bak"
echo "backup" > "$home/Documents/Letters/letter2.bak"
export FERNHOLD_HOME="$home"
unset WAYLAND_DISPLAY
unset QT_QPA_PLATFORM
draw "$bin/fernhold32_screenshots" "$out" "$home/Documents" "$home/Backup/Documents"
# The scheduler's windows, with its settings file and log in the same small home.
draw "$bin/vkrschdl_screenshots" "$out"
