#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and UBSan) and runs
# each for a bounded time from its seed corpus: KAM_FUZZ_SECONDS seconds each (60 unless
# set). New inputs go to the build folder, never into the seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAM_FUZZ_BUILD:-$top/build/fuzz}
seconds=${KAM_FUZZ_SECONDS:-60}
targets=(host_conversion library_conversion capture_setup registrar persist_record)

echo "=== fuzz ==="
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_BUILD_FUZZ=ON \
  -DKAM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KAM_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# The targets run side by side: each is bounded by its time, not by the processors.
fuzz_one() {
  local t=$1 work="$build/corpus/$1" log="$build/fuzz_$1.log"
  mkdir -p "$work"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/fuzz_$t-" \
    "$work" "$top/tests/fuzz/corpus/$t" >"$log" 2>&1
}
pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  work="$build/corpus/$t"
  log="$build/fuzz_$t.log"
  if ! wait "${pids[$i]}"; then
    tail -n 60 "$log"
    echo "fuzz_$t failed; the input is in $build/fuzz_$t-*" >&2
    failed=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$t: $runs executions in ${seconds}s, corpus $(ls "$work" | wc -l) + $(ls "$top/tests/fuzz/corpus/$t" | wc -l) seeds"
done
exit $failed
