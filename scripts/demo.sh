#!/usr/bin/env bash
# Sets up, builds, and runs the demo: a native host opens the first simulated camera, runs
# the live view, fetches ten bitmaps and writes pictures of them into out/demo.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build="$top/build/native"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

out="$top/out/demo"
mkdir -p "$out"
"$build/examples/grab" "$out"
"$build/examples/bus_demo"
echo "demo: pictures in $out"
