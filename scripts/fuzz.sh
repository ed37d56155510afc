#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and UBSan) and runs
# them from their seed corpus.
#   scripts/fuzz.sh                      each target for KAM_FUZZ_SECONDS seconds (60 unless set),
#                                        side by side (the CI run); new inputs go to the
#                                        build folder, never into the seed corpus
#   scripts/fuzz.sh --campaign MINUTES   each target for MINUTES minutes, KAM_FUZZ_JOBS of them
#                                        at a time (5 unless set), with corpora kept between
#                                        campaigns in KAM_FUZZ_CAMPAIGN (build/fuzz-campaign unless
#                                        set, outside the committed corpus); prints executions,
#                                        coverage and findings of each target
#   KAM_FUZZ_TARGETS="a b"               only these targets
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAM_FUZZ_BUILD:-$top/build/fuzz}
seconds=${KAM_FUZZ_SECONDS:-60}
read -r -a targets <<<"${KAM_FUZZ_TARGETS:-host_conversion library_conversion capture_setup registrar persist_record}"
campaign=
case ${1:-} in
  "") ;;
  --campaign)
    [[ ${2:-} =~ ^[0-9]+$ && $2 -gt 0 ]] || { echo "usage: $0 [--campaign MINUTES]" >&2; exit 2; }
    campaign=$2 ;;
  *) echo "usage: $0 [--campaign MINUTES]" >&2; exit 2 ;;
esac

echo "=== fuzz ==="
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAM_BUILD_FUZZ=ON \
  -DKAM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KAM_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# The numbers of a finished run from its log: executions, edges and features covered.
stats() {
  local log=$1 runs cov ft
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -Eo 'ft: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  echo "${runs:-?} executions, coverage ${cov:-?} edges, ${ft:-?} features"
}

if [ -z "$campaign" ]; then
  # The targets run side by side: each is bounded by its time, not by the processors.
  pids=()
  for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/fuzz_$t-" \
      "$build/corpus/$t" "$top/tests/fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    log="$build/fuzz_$t.log"
    if ! wait "${pids[$i]}"; then
      tail -n 60 "$log"
      echo "fuzz_$t failed; the input is in $build/fuzz_$t-*" >&2
      failed=1
      continue
    fi
    echo "fuzz_$t: $(stats "$log") in ${seconds}s, corpus $(ls "$build/corpus/$t" | wc -l) + $(ls "$top/tests/fuzz/corpus/$t" | wc -l) seeds"
  done
  exit $failed
fi

# A campaign: every target in the background, at most `jobs` at once. A target that finds
# something stops there (the input is kept under findings/); the others go on.
dir=${KAM_FUZZ_CAMPAIGN:-$top/build/fuzz-campaign}
jobs=${KAM_FUZZ_JOBS:-5}
stamp=$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$dir/logs" "$dir/findings"
echo "campaign: ${#targets[@]} targets, $campaign min each, $jobs at a time; corpora and findings in $dir"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  mkdir -p "$dir/corpus/$t"
  log="$dir/logs/$t-$stamp.log"
  rm -f "$dir/logs/$t-$stamp.rc"
  (
    rc=0
    "$build/tests/fuzz/fuzz_$t" -max_total_time=$((campaign * 60)) -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$dir/findings/$t-" "$dir/corpus/$t" "$top/tests/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
    echo "$rc" >"$dir/logs/$t-$stamp.rc"
  ) &
done
wait
failed=0
for t in "${targets[@]}"; do
  log="$dir/logs/$t-$stamp.log"
  if [ "$(cat "$dir/logs/$t-$stamp.rc" 2>/dev/null)" = 0 ]; then
    verdict="no finding"
  else
    verdict="FINDING: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|timeout|: [a-z].*$' "$log" | cut -c1-120)"
    failed=1
  fi
  echo "fuzz_$t: $(stats "$log") in ${campaign} min, corpus $(ls "$dir/corpus/$t" | wc -l); $verdict"
done
echo "logs: $dir/logs/*-$stamp.log"
exit $failed
