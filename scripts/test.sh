#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh              every test in build/, then the windowed tests again in a build
#                                with AddressSanitizer and UndefinedBehaviorSanitizer
#                                (build-sanitize/): there a person's clicks free and make
#                                widgets while the models change under them
#   scripts/test.sh --sanitize   every test in the sanitized build
set -euo pipefail
cd "$(dirname "$0")/.."
mode=all
case "${1:-}" in
  "") ;;
  --sanitize) mode=sanitize ;;
  *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
esac
bash scripts/setup.sh

# sanitized TARGET...: configures build-sanitize and builds the targets (all when none).
sanitized() {
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
  cmake --build build-sanitize ${1:+--target "$@"}
  # Qt keeps its caches to the end of the process and the program never destroys its
  # QApplication: what is still reachable at exit is no leak of ours.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}

if [ "$mode" = sanitize ]; then
  sanitized
  cd build-sanitize
  ctest --output-on-failure -j "$(nproc)" --timeout 1200
  exit
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
sanitized window_tests scheduler_window_tests fernhold32_screenshots vkrschdl_screenshots
cd build-sanitize
ctest --output-on-failure -j "$(nproc)" --timeout 600 -L windowed
