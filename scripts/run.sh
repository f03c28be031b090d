#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it with the given arguments,
# e.g. scripts/run.sh SOURCE TARGET AUTORUN  or  scripts/run.sh LIST.SNC AUTORUN
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$here/build" --target fernhold32 >&2
exec "$here/build/fernhold32" "$@"
