#!/usr/bin/env bash
# Installs what the build and the tests need, by Debian package name; does nothing for
# packages already there. Run as root on Debian 12.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev)
# The Windows targets: the cross compilers, widl with Wine's IDL files, and Wine (32- and
# 64-bit) to run the build's type-library writer and the tests; Xvfb for the windows that
# must be seen.
packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 wine64-tools libwine-dev xvfb)
# The installer (scripts/package.sh: NSIS) and the demo's screenshot of KamView (imagemagick's import).
packages+=(nsis imagemagick)

export DEBIAN_FRONTEND=noninteractive
updated=
update() {
  [ -n "$updated" ] || apt-get update -qq
  updated=1
}

# wine32 is an i386 package.
if [ "$(dpkg --print-architecture)" = amd64 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  dpkg --add-architecture i386
  update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  update
  apt-get install -y -qq "${missing[@]}"
fi
