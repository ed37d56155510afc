#!/bin/sh
# Runs a command with DISPLAY set to an X server of its own: Xvfb on the first free display,
# started here and stopped by its process id when the command ends.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/kam-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
xpid=$!
n=0
while [ ! -s "$dir/display" ] && [ $n -lt 100 ]; do
    kill -0 $xpid 2>/dev/null || break
    sleep 0.1
    n=$((n + 1))
done
if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    kill $xpid 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
"$@"
rc=$?
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null
rm -rf "$dir"
exit $rc
