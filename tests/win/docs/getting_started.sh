#!/bin/sh
# The getting-started page followed as a new user would, in a fresh Wine prefix: the DLLs in
# a folder of their own, registered by hand with regsvr32 as the page says, the page's first
# script run with cscript, the page's first C++ host built with the page's command line
# (the compiler of this build in place of the page's) and run.
#
#   getting_started.sh <wine loader> <wineserver> <win32|win64> <c++> <bin> <typelib dir> <page> <work>
set -u
loader=$1 wineserver=$2 arch=$3 cxx=$4 bin=$5 typelib=$6 page=$7 work=$8
prefix="$work/prefix"
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
fail() {
  echo "getting started: $*" >&2
  timeout 30 "$wineserver" -k >/dev/null 2>&1
  exit 1
}
# The first fenced block after a marker line.
block() { awk -v m="<!-- $1 -->" '$0 == m {f = 1; next} f && /^```/ {if (p) exit; p = 1; next} p' "$page"; }

rm -rf "$work"
mkdir -p "$work/include"
block first.vbs >"$work/first.vbs"
block first_host.cpp >"$work/first_host.cpp"
build=$(block "first_host build")
[ -s "$work/first.vbs" ] && [ -s "$work/first_host.cpp" ] && [ -n "$build" ] || fail "the page's examples were not found"

# Step 4: the C++ host, against the interface header and GUIDs an install provides.
cp "$typelib/KamControl_h.h" "$typelib/KamControl_i.c" "$work/include/"
(cd "$work" && eval "$cxx ${build#*g++ }") || fail "the page's build command failed: $build"

# Step 2: register by hand.
timeout 600 "$loader" wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
timeout 120 "$wineserver" -w
if [ "$arch" = win64 ]; then
  dir='C:\KamControl\x64' regsvr32='C:\Windows\System32\regsvr32.exe'
  mkdir -p "$prefix/drive_c/KamControl/x64" && unix="$prefix/drive_c/KamControl/x64"
else
  dir='C:\KamControl' regsvr32='regsvr32'
  mkdir -p "$prefix/drive_c/KamControl" && unix="$prefix/drive_c/KamControl"
fi
cp "$bin/KamControl.DLL" "$bin/KAM.dll" "$unix/"
timeout 120 "$loader" "$regsvr32" "$dir\\KamControl.DLL" >"$work/regsvr32.txt" 2>&1 \
  || fail "regsvr32 failed: $(cat "$work/regsvr32.txt")"

# Step 3: the first script.
timeout 120 "$loader" cscript //nologo "$(printf 'Z:%s' "$work/first.vbs" | tr / '\\')" >"$work/first.txt" 2>&1
cat "$work/first.txt"
grep -q "^camera A0B1C2:101" "$work/first.txt" && grep -q "^opened " "$work/first.txt" \
  && grep -q "^brightness 64 of 0 to 255" "$work/first.txt" && grep -q "^done" "$work/first.txt" \
  || fail "first.vbs did not do what the page says"

# Step 4, run.
timeout 120 "$loader" "$(printf 'Z:%s' "$work/first_host.exe" | tr / '\\')" >"$work/first_host.txt" 2>&1
cat "$work/first_host.txt"
grep -q "^opened " "$work/first_host.txt" && grep -q "frame: 0x00000000" "$work/first_host.txt" \
  || fail "first_host.exe did not do what the page says"
timeout 120 "$wineserver" -w
rm -rf "$work"
echo "getting started: followed in a fresh prefix"
