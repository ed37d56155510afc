#!/usr/bin/env bash
# Sets up, builds and runs every test: natively, under ThreadSanitizer and under
# AddressSanitizer with UBSan, then for both Windows targets under Wine (each build folder
# has its own Wine prefix, made once by cmake/kam-wine).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# KAM_BUILD_ROOT and KAM_JOBS let a developer time the whole run in folders of their own.
root=${KAM_BUILD_ROOT:-$top/build}
jobs=${KAM_JOBS:-$(nproc)}

# The Windows tests create windows: they run with an X server of this script's own (Xvfb on a
# free display), stopped by its process id when the script ends.
xpid=
stop_x() { [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true; xpid=; }; }
trap stop_x EXIT
start_x() {
  [ -z "$xpid" ] || return 0
  local fd
  fd=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd" 2>/dev/null &
  xpid=$!
  for _ in $(seq 200); do
    [ -s "$fd" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$fd" ] || { echo "test: Xvfb did not start" >&2; rm -f "$fd"; exit 1; }
  export DISPLAY=:$(head -n1 "$fd")
  rm -f "$fd"
}

run() { # name, extra cmake arguments...
  local name=$1; shift
  local build="$root/$name"
  local start=$SECONDS
  echo "=== $name ==="
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  case $name in win*) start_x ;; esac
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
"$top/scripts/fuzz.sh"
echo "all tests passed"
