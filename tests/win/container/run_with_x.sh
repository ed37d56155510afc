#!/bin/sh
# Runs a command with DISPLAY on an X server of its own: Xvfb picks a free display
# (-displayfd), and is stopped by its process id when the command ends.
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xpid=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 200 ] && kill -0 $xpid 2>/dev/null; do
  sleep 0.05
  i=$((i + 1))
done
if [ ! -s "$dir/display" ]; then
  echo "run_with_x: Xvfb did not start" >&2
  cat "$dir/log" >&2
  kill $xpid 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY
"$@"
rc=$?
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null
rm -rf "$dir"
exit $rc
