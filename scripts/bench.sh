#!/usr/bin/env bash
# Installs what is needed, builds the program and runs the benchmarks against rsync, rclone and cp.
#   scripts/bench.sh [--tiny] [--rounds N] [--only CASES] [--tree DIR]   (bench/bench.sh tells the rest)
#   scripts/bench.sh --windowed [--tiny] [--rounds N]   the windows against headless (bench/windowed_bench.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$here/build" --target fernhold32 >&2
[ "${1:-}" = --windowed ] && { shift; cmake --build "$here/build" --target fernhold32_window_bench >&2; exec bash "$here/bench/windowed_bench.sh" --bin "$here/build/bench/fernhold32_window_bench" "$@"; }
exec bash "$here/bench/bench.sh" --exe "$here/build/fernhold32" "$@"
