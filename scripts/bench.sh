#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their tables, with the processor named:
# the colour conversions beside libyuv, OpenCV, libdc1394 and the memcpy floor, then the
# capture pipeline of the camera control beside a bare loop over the camera library.
#   scripts/bench.sh [--quick] [--count]
#     --quick  shorter timing, for a smoke run
#     --count  also the instructions of one call of each conversion (valgrind's callgrind,
#              which runs no AVX-512), and per pixel for every format with the AVX2 and the
#              AVX-512 kernels, counted by single-stepping (convert_bench --steps)
# As root it first installs what is missing (Debian packages by name, idempotently).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quick=()
count=
for a in "$@"; do
  case $a in
    --quick) quick=(--quick) ;;
    --count) count=1 ;;
    *) echo "usage: $0 [--quick] [--count]" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libyuv-dev libopencv-dev libdc1394-dev)
[ -z "$count" ] || packages+=(valgrind)
if [ "$(id -u)" = 0 ]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bench: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  fi
fi

build=$top/build/bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target convert_bench capture_bench >/dev/null

echo "processor: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) processors"
echo "busy before the run (load average, 1 min): $(cut -d' ' -f1 /proc/loadavg)"
echo
"$build/bench/convert_bench" "${quick[@]}"
echo
"$build/bench/capture_bench" "${quick[@]}"

if [ -n "$count" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
    "$build/bench/convert_bench" --count >"$out/log" 2>"$out/err"
  echo
  echo "Instructions of one call at UXGA (1600x1200), one thread, under callgrind ($(head -n1 "$out/log"))"
  printf "%-58s %12s %10s\n" "conversion | contender" "instructions" "per pixel"
  for f in $(cd "$out" && ls cg.*.* | sort -t. -k3 -n); do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$out/$f" | head -n1)
    n=$(awk '/^(summary|totals):/ {print $2; exit}' "$out/$f")
    awk -v l="$label" -v n="$n" 'BEGIN { printf "%-58s %12d %10.2f\n", l, n, n / (1600 * 1200) }'
  done
  echo
  "$build/bench/convert_bench" --steps
fi
