#!/usr/bin/env bash
# example_editor.sh OMBRIX_HOST GAIN_SO SCRATCH
# The example's editor in the installed ombrix-host on the suite's display: a drag on the knob
# from below its centre up to the right turns the gain up from 1, and closing the editor with
# its "X" saves that gain.
set -euo pipefail
host=$1 module=$2 scratch=$3
saved=$scratch/editor-state.txt
rm -f "$saved"
HOME=$scratch "$host" run "$module" --save-state "$saved" >"$scratch/editor.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1) ||
    { echo "no editor window appeared"; exit 1; }
xdotool windowraise "$window"
# The knob is 60 x 60 at (20, 28) in the 100 x 110 window, so its centre is at (50, 58).
at() { xdotool mousemove --window "$window" "$1" "$2"; sleep 0.1; }
at 50 70
xdotool mousedown 1; sleep 0.1
at 60 60
at 75 50
xdotool mouseup 1; sleep 0.1
at 10 9
xdotool click 1
timeout 60 tail --pid="$pid" -f /dev/null || { echo "the editor did not close"; exit 1; }
trap - EXIT
status=0
wait "$pid" || status=$?
cat "$scratch/editor.log"
[ "$status" -eq 0 ] || { echo "ombrix-host run ended with status $status"; exit 1; }
read -r version gain <"$saved"
echo "saved state: $version $gain"
awk -v g="$gain" 'BEGIN { exit !(g > 1.2 && g < 1.8) }' ||
    { echo "the knob did not set the gain: $gain"; exit 1; }
