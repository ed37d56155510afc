#!/bin/sh
# The installer under Wine, as a user's silent install and uninstall: in a fresh prefix,
# setup.exe /S installs the files, registers the controls (a script creates both by ProgID
# and opens a camera), and uninstall.exe /S leaves no file and no registry entry of ours
# behind (checked against the files before the install and the GUIDs of KamControl.idl).
#
#   installer_test.sh <wine loader> <wineserver> <win32|win64> <setup.exe> <prefix> <source dir>
set -u
loader=$1 wineserver=$2 arch=$3 setup=$4 prefix=$5 src=$6
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() {
  echo "installer test: $*" >&2
  timeout 30 "$wineserver" -k >/dev/null 2>&1
  exit 1
}
settle() { timeout 120 "$wineserver" -w || fail "the prefix's programs did not end"; }

rm -rf "$prefix"
mkdir -p "$prefix"
timeout 600 "$loader" wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
settle
list_files() { (cd "$prefix/drive_c" && find . -path ./windows/temp -prune -o -print | sort); }
list_files >"$prefix.before"

timeout 300 "$loader" "$(winpath "$setup")" /S >/dev/null 2>&1 || fail "setup.exe /S failed ($?)"
settle
dir="$prefix/drive_c/Program Files/KamControl"
for f in KamControl.DLL KAM.dll kamview.exe uninstall.exe docs/KamCamera.md docs/getting-started.md \
         include/KamControl_h.h; do
  [ -f "$dir/$f" ] || fail "$f was not installed"
done
echo "installed into C:\\Program Files\\KamControl"

out="$prefix.check.txt"
timeout 120 "$loader" cscript //nologo "$(winpath "$src/packaging/installed_check.vbs")" >"$out" 2>&1
cat "$out"
grep -q "installed check finished" "$out" || fail "the controls did not work after the install"
grep -q "cameras: 2" "$out" || fail "the bus list was not the simulated bus"
settle

timeout 300 "$loader" "C:\\Program Files\\KamControl\\uninstall.exe" /S >/dev/null 2>&1 || fail "uninstall.exe /S failed"
settle # the uninstaller runs on from a copy of itself
[ ! -e "$dir" ] || fail "the install folder is still there: $(ls -R "$dir")"
list_files >"$prefix.after"
left=$(comm -13 "$prefix.before" "$prefix.after" | grep -i -E 'kam|\.nsi|nsis' || true)
[ -z "$left" ] || fail "files left behind: $left"

# Every GUID of the type library (library, interfaces, classes) and our names, in any of the
# prefix's registry files.
guids=$(grep -o -i -E 'uuid\([0-9A-F-]{36}\)' "$src/typelib/KamControl.idl" | cut -c6-41)
[ -n "$guids" ] || fail "no GUIDs read from KamControl.idl"
for key in $guids KamControl.KamCamera KamControl.KamComm KamControl-$arch; do
  if grep -q -i -F "$key" "$prefix"/*.reg; then
    fail "registry entry left behind: $key: $(grep -i -F "$key" "$prefix"/*.reg | head -3)"
  fi
done
echo "uninstalled: no file and no registry entry left"

# Without the simulated library (a camera maker's KAM.dll replaces it): the component is left
# out, and with no KAM.dll on the search path registration fails, which setup reports.
timeout 300 "$loader" "$(winpath "$setup")" /S /NOSIM '/D=C:\KamNoSim' >/dev/null 2>&1
rc=$?
settle
[ -f "$prefix/drive_c/KamNoSim/KamControl.DLL" ] || fail "/NOSIM: KamControl.DLL was not installed"
[ ! -e "$prefix/drive_c/KamNoSim/KAM.dll" ] || fail "/NOSIM: KAM.dll was installed"
[ "$rc" = 2 ] || fail "/NOSIM without a KAM.dll: setup answered $rc, not 2 (registration failed)"
timeout 300 "$loader" 'C:\KamNoSim\uninstall.exe' /S >/dev/null 2>&1 || fail "uninstall.exe /S (/NOSIM) failed"
settle
[ ! -e "$prefix/drive_c/KamNoSim" ] || fail "/NOSIM: the install folder is still there"
echo "without the simulated library: KAM.dll left out, the failed registration reported"
rm -rf "$prefix" "$prefix.before" "$prefix.after" "$out"
