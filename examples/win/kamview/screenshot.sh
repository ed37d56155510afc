#!/bin/sh
# Registers the controls, runs KamView with the live view started on the X display in
# DISPLAY, and writes a picture of the screen's top left, where KamView's window stands, as a
# PNG file.
#
#   DISPLAY=:n screenshot.sh <build>/kam-wine <build>/bin out.png
set -u
wine=$1 bin=$2 png=$3
command -v import >/dev/null 2>&1 || { echo "screenshot.sh: imagemagick's import is missing" >&2; exit 1; }
"$wine" regsvr32 /s "$(printf 'Z:%s' "$bin/KamControl.DLL" | tr / '\\')" || exit 1
"$wine" "$bin/kamview.exe" --start --exit-after 12000 &
pid=$!
sleep 8 # a fresh prefix takes a few seconds before the window shows
import -window root -crop 990x670+0+0 +repage "$png"
rc=$?
wait $pid
exit $rc
