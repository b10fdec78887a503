#!/usr/bin/env bash
# Installs what is needed, builds everything needed to play (the module and the standalone
# program, ombrix-host, the LV2 plugin and its editor; no tests) and starts the standalone
# program. With no display it runs it on a virtual one, saves a screenshot of the editor, closes
# the editor with its "X" button and says where the picture is. JOBS=N limits the build's jobs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_HOST=ON \
    -DDENDREL_BUILD_LV2=ON >/dev/null
cmake --build build -j "$jobs" --target play

if [ -n "${DISPLAY:-}" ]; then
    exec ./build/dendrel
fi

mkdir -p out
shot=$PWD/out/dendrel-editor.png
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -t 10 number <&3 || { echo "the virtual display did not start" >&2; exit 1; }
export DISPLAY=:$number
HOME=$(mktemp -d) ./build/dendrel &
program=$!
xdotool search --sync --onlyvisible --pid "$program" >/dev/null
sleep 1
import -window root -crop 214x244+100+100 +repage "$shot"
# The editor's "X" sits at the left end of its title strip; closing it ends the program.
xdotool mousemove 110 110 click 1
status=0
wait "$program" || status=$?
echo "The editor ran on a virtual display and was closed with its X button (exit status $status)."
echo "Screenshot: $shot"
exit "$status"
