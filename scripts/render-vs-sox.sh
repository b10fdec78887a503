#!/usr/bin/env bash
# Times `ombrix-host render` of 60 s x 8 channels into a 32-bit float WAV against sox synthesising
# and writing the same kind of file, both pinned to one core, and prints the medians of five runs
# of each and their ratio. The module runs four networks evolved from a fixed seed, fed sines and
# noise; sox writes eight sines, and, its cheapest form, one sine copied to all eight channels.
#
#   scripts/render-vs-sox.sh            # core 0
#   CPU=5 scripts/render-vs-sox.sh
#   BASELINE=../old/build scripts/render-vs-sox.sh   # also times that build's render, in turn
#
# Needs sox (Debian: sox) besides the host's build dependencies. Timings are not tests.
set -euo pipefail
# BASELINE is named from where the script is called, and checked before anything is built.
base=${BASELINE:-}
if [ -n "$base" ]; then
    base=$(realpath -m -- "$base")
    if [ ! -x "$base/ombrix-host" ]; then
        echo "render-vs-sox: no ombrix-host built in $base (looked for $base/ombrix-host)" >&2
        exit 2
    fi
fi
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build}
cpu=${CPU:-0}
command -v sox >/dev/null || { echo "render-vs-sox: needs sox (Debian: sox)" >&2; exit 2; }
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_HOST=ON >/dev/null
cmake --build "$dir" --target ombrix-host dendrel_plugin -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A patch: version 1, slot 0, then 576 genome bytes from a fixed linear congruential sequence
# (small enough to be exact in any awk).
awk 'BEGIN { x = 7; printf "1 0"; for (i = 0; i < 576; i++) {
    x = (x * 75 + 74) % 65537; printf " %d", x % 256 }
    print "" }' >"$work/state.txt"
inputs=(--in 1=sine:440 --in 2=sine:550 --in 3=noise:3 --in 4=sine:97.1 --in 5=noise:5
        --in 6=sine:1234 --in 7=saw:60 --in 8=sine:3.3)
seconds() { # the wall time of a command, in seconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
render=() sines=() one=() before=()
for _ in 1 2 3 4 5; do
    render+=("$(seconds taskset -c "$cpu" "$dir/ombrix-host" render "$dir/dendrel.so" \
        --state "$work/state.txt" --seconds 60 "${inputs[@]}" --out "$work/render.wav")")
    [ -z "$base" ] || before+=("$(seconds taskset -c "$cpu" "$base/ombrix-host" render \
        "$base/dendrel.so" --state "$work/state.txt" --seconds 60 "${inputs[@]}" \
        --out "$work/before.wav")")
    sines+=("$(seconds taskset -c "$cpu" sox -n -r 44100 -c 8 -e floating-point -b 32 \
        "$work/sox.wav" synth 60 sine 440 sine 550 sine 660 sine 97.1 sine 330 sine 1234 \
        sine 60 sine 3.3)")
    one+=("$(seconds taskset -c "$cpu" sox -n -r 44100 -c 8 -e floating-point -b 32 \
        "$work/sox.wav" synth 60 sine 440)")
done
r=$(median "${render[@]}") s=$(median "${sines[@]}") o=$(median "${one[@]}")
echo "render ${render[*]}"
echo "sox, eight sines ${sines[*]}"
echo "sox, one sine ${one[*]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f (%s s / %s s)\n", a / b, a, b }'; }
echo "render / sox writing eight sines: $(ratio "$r" "$s")"
echo "render / sox writing one sine:    $(ratio "$r" "$o")"
if [ -n "$base" ]; then
    b=$(median "${before[@]}")
    echo "baseline render ${before[*]}"
    echo "baseline render / sox writing eight sines: $(ratio "$b" "$s")"
    echo "baseline render / sox writing one sine:    $(ratio "$b" "$o")"
    cmp -s "$work/render.wav" "$work/before.wav" && echo "both renders wrote the same bytes" ||
        echo "the renders differ"
fi
