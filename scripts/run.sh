#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it with the given arguments,
# e.g. scripts/run.sh SOURCE TARGET AUTORUN  or  scripts/run.sh LIST.SNC AUTORUN
# scripts/run.sh --scheduler [MIN] builds and runs the scheduler utility VKRSchdl instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
if [ "${1:-}" = "--scheduler" ]; then
  shift
  cmake --build "$here/build" --target vkrschdl >&2
  exec "$here/build/vkrschdl" "$@"
fi
cmake --build "$here/build" --target fernhold32 >&2
exec "$here/build/fernhold32" "$@"
