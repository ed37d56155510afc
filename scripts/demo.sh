#!/usr/bin/env bash
# Sets up, builds, and runs the demo: a native host opens the first simulated camera, runs
# the live view, fetches ten bitmaps and writes pictures of them into out/demo; a second one
# switches it to an extended mode with an image area, sets shutter, gain and white balance,
# and writes a frame before and after.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build="$top/build/native"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

out="$top/out/demo"
mkdir -p "$out"
"$build/examples/grab" "$out"
"$build/examples/ext_mode" "$out"
"$build/examples/bus_demo"
echo "demo: pictures in $out"

# ---- Windows: the controls as a Windows host sees them, under Wine ----
# Builds the shipping target (win32), registers both controls with regsvr32 in the build's
# private Wine prefix, lists the cameras and walks one through a VBScript host, grabs a
# frame with the C++ host into out/demo, and resets the bus from a C++ host that listens to
# the bus events.
if command -v i686-w64-mingw32-g++ >/dev/null && command -v widl >/dev/null && command -v wine >/dev/null; then
  win="$top/build/win32"
  cmake -S "$top" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i686-w64-mingw32.cmake" >/dev/null
  cmake --build "$win"
  winrun="$win/kam-wine" # Wine in the prefix $win/wineprefix
  winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
  "$winrun" regsvr32 /s "$(winpath "$win/bin/KamControl.DLL")"
  for progid in KamControl.KamCamera KamControl.KamComm; do
    "$winrun" reg query "HKCR\\$progid\\CLSID" /ve | grep -q '{' || { echo "demo: $progid is not registered" >&2; exit 1; }
  done
  echo "demo: KamControl.DLL registered in $win/wineprefix"
  for script in list_cameras camera; do
    # Into a file, not a pipe: Wine's server would hold a pipe open after the script ends.
    "$winrun" cscript //nologo "$(winpath "$top/examples/win/$script.vbs")" >"$out/win32_$script.txt" 2>/dev/null
    cat "$out/win32_$script.txt"
    grep -q "example finished" "$out/win32_$script.txt" || { echo "demo: $script.vbs stopped early" >&2; exit 1; }
  done
  "$winrun" "$win/bin/grab_bmp.exe" "$(winpath "$out/win32_frame.bmp")"
  "$winrun" "$win/bin/bus_events.exe" >"$out/win32_bus_events.txt"
  cat "$out/win32_bus_events.txt"
  echo "demo: Windows frame in $out/win32_frame.bmp"
  # The scripting host leaves a desktop without a display running in the prefix for a while:
  # the container below needs one on its X server, so wait for the prefix's server to end.
  WINEPREFIX="$win/wineprefix" timeout 60 wineserver -w || true
else
  echo "demo: mingw-w64, widl or wine missing: Windows part skipped"
fi

# ---- Live view in a real container: Wine's own control host on an X server of its own ----
# The container test program hosts KamControl.KamCamera in Wine's ATL window and writes the
# window, with the simulated camera's scene, as out/demo/container.bmp and .png.
win="$top/build/win32"
if [ -x "$win/bin/win_container_test.exe" ] && command -v Xvfb >/dev/null; then
  shot=$(printf 'Z:%s' "$out/container.bmp" | tr / '\\')
  "$top/tests/win/with_x.sh" "$win/kam-wine" "$win/bin/win_container_test.exe" \
    --screenshot "$shot" MovingScene >"$out/container.txt" 2>&1 \
    || { cat "$out/container.txt"; echo "demo: the container run failed" >&2; exit 1; }
  echo "demo: live view in Wine's control host: $out/container.bmp, $out/container.png"
else
  echo "demo: no win32 build or no Xvfb: container screenshot skipped"
fi

# ---- KamView, the viewer program, with its live view running: out/demo/kamview.png ----
if [ -x "$win/bin/kamview.exe" ] && command -v Xvfb >/dev/null && command -v import >/dev/null; then
  "$top/tests/win/with_x.sh" sh "$top/examples/win/kamview/screenshot.sh" "$win/kam-wine" "$win/bin" \
    "$out/kamview.png" >"$out/kamview.txt" 2>&1 \
    || { cat "$out/kamview.txt"; echo "demo: the KamView run failed" >&2; exit 1; }
  echo "demo: KamView with the live view: $out/kamview.png"
else
  echo "demo: no KamView build, Xvfb or imagemagick: KamView screenshot skipped"
fi
