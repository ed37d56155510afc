#!/usr/bin/env bash
# Sets up, builds and runs every test: natively, under ThreadSanitizer and under
# AddressSanitizer with UBSan.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)

run() { # name, extra cmake arguments...
  local name=$1; shift
  local build="$top/build/$name"
  echo "=== $name ==="
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

run native -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_SANITIZE=thread -DKAM_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  run asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_SANITIZE=address -DKAM_BUILD_BENCH=OFF
echo "all tests passed"
