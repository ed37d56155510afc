#!/usr/bin/env bash
# Sets up, builds and runs every test: natively, under ThreadSanitizer and under
# AddressSanitizer with UBSan, then for both Windows targets under Wine (each build folder
# has its own Wine prefix, made once by cmake/kam-wine).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)

run() { # name, extra cmake arguments...
  local name=$1; shift
  local build="$top/build/$name"
  local start=$SECONDS
  echo "=== $name ==="
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
  echo "=== $name: $((SECONDS - start)) s ==="
}

run native -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_SANITIZE=thread -DKAM_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  run asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_SANITIZE=address -DKAM_BUILD_BENCH=OFF
run win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i686-w64-mingw32.cmake"
run win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-x86_64-w64-mingw32.cmake"
echo "all tests passed"
