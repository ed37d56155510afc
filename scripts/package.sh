#!/usr/bin/env bash
# Builds the Windows installers, 32- and 64-bit (NSIS: packaging/KamControl.nsi), into
# out/package/: KamControl-<version>-win32-setup.exe and KamControl-<version>-win64-setup.exe.
# Each installs KamControl.DLL, KamView, the manual and the interface header, and the
# simulated KAM.dll as an optional component, and registers the controls.
#
#   scripts/package.sh            build both
#   scripts/package.sh --test     and run each one's install/uninstall test under Wine
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

out="$top/out/package"
mkdir -p "$out"
for target in win32 win64; do
  case $target in
    win32) toolchain=toolchain-i686-w64-mingw32.cmake ;;
    win64) toolchain=toolchain-x86_64-w64-mingw32.cmake ;;
  esac
  build="$top/build/$target"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$toolchain" >/dev/null
  cmake --build "$build" --target kam_installer
  cp "$build"/KamControl-*-"$target"-setup.exe "$out/"
  if [ "${1:-}" = --test ]; then
    ctest --test-dir "$build" -R '^win\.installer$' --output-on-failure
  fi
done
ls -l "$out"
