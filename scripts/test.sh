#!/usr/bin/env bash
# Sets up, builds and runs every test: natively, under ThreadSanitizer and under
# AddressSanitizer with UBSan (the configurations of CMakePresets.json), for both Windows
# targets under Wine (each build folder has its own Wine prefixes, made by cmake/kam-wine,
# and each test that shows windows its own X server), and the fuzzers' short run.
#
# The stages share nothing, so they overlap: the builds run one after another, each with
# every processor, and each stage's tests start in the background as soon as its build is
# done, the longest first. A stage writes everything to its own log (logs/NAME.log in the
# build root), shown whole when the stage fails; its time is printed when it ends. The
# script fails when any stage does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# KAM_BUILD_ROOT and KAM_JOBS let a developer time the whole run in folders of their own.
root=${KAM_BUILD_ROOT:-$top/build}
jobs=${KAM_JOBS:-$(nproc)}
logs=$root/logs
mkdir -p "$logs"
export KAM_FUZZ_BUILD=${KAM_FUZZ_BUILD:-$root/fuzz} KAM_JOBS=$jobs

# The stages still running end with the script (an interrupt, a failure of the script):
# each runs in a process group of its own, which is ended whole.
set -m
pids=()
names=()
stop_stages() {
  local p
  for p in "${pids[@]}"; do
    kill -- -"$p" 2>/dev/null || true
  done
}
trap stop_stages EXIT
trap 'exit 130' INT TERM

# Starts the rest of a stage in the background: the command with output to the stage's log,
# then the stage's time from $start (and from $built, when its build ended, if set).
finish() { # name, start, built, command...
  local name=$1 start=$2 built=$3
  shift 3
  (
    rc=0
    "$@" >>"$logs/$name.log" 2>&1 </dev/null || rc=$?
    took=$(($(date +%s) - start))
    split=
    [ -z "$built" ] || split=" (build $((built - start)) s, tests $(($(date +%s) - built)) s)"
    if [ $rc -eq 0 ]; then
      echo "=== $name: $took s$split ==="
    else
      echo "=== $name: FAILED after $took s$split ==="
    fi
    exit $rc
  ) &
  pids+=($!)
  names+=("$name")
}

# One configuration of CMakePresets.json, in a folder of its own: built here, with every
# processor, and tested in the background beside the builds that follow.
configuration() { # preset
  local name=$1 start
  start=$(date +%s)
  echo "=== $name: building ==="
  if cmake --preset "$name" -B "$root/$name" >"$logs/$name.log" 2>&1 </dev/null &&
    cmake --build "$root/$name" -j "$jobs" >>"$logs/$name.log" 2>&1 </dev/null; then
    finish "$name" "$start" "$(date +%s)" ctest --test-dir "$root/$name" --output-on-failure -j "$jobs"
  else
    finish "$name" "$start" "" false
  fi
}

start=$(date +%s)
# The fuzzers run for a fixed time each, beside everything: niced, they take what the builds
# and the other tests leave.
: >"$logs/fuzz.log"
finish fuzz "$start" "" nice -n 10 "$top/scripts/fuzz.sh"
# The stages whose tests take longest first; win32 before win64, whose side-by-side test
# stands the 32-bit build beside its own.
for name in win32 win64 tsan asan native; do
  configuration "$name"
done

failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done
pids=()
for name in "${failed[@]}"; do
  echo "--- $name: $logs/$name.log ---"
  cat "$logs/$name.log"
done
echo "=== all stages: $(($(date +%s) - start)) s ==="
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all tests passed"
