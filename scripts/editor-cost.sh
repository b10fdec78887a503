#!/usr/bin/env bash
# What the LV2 editor's drawing costs: the editor on a virtual display of its own, receiving live
# values at 60 frames a second for 20 s, with the CPU time of the program and of the X server
# together as a share of one core, and the X requests per frame. Given a second editor binary
# (an older build's dendrel_ui.so), it runs both, one after the other, and prints them side by
# side. Timings are not tests: the test suite never runs this.
#
#   scripts/editor-cost.sh [OTHER_UI.so]
#
# BENCH_BUILD_DIR chooses the build folder (default: build), EDITOR_SECONDS the length of a run,
# EDITOR_CORE the core to pin the program and its X server to (default: none).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build}
seconds=${EDITOR_SECONDS:-20}
pin=()
[ -z "${EDITOR_CORE:-}" ] || pin=(taskset -c "$EDITOR_CORE")
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_BENCH=ON \
    -DDENDREL_BUILD_LV2=ON >/dev/null
cmake --build "$dir" --target dendrel-lv2-editor-load dendrel_lv2_ui -j "$(nproc)" >/dev/null

# One run on a fresh X server: prints the program's two lines.
run() {
    local ui=$1 scale=$2 fd server status=0
    exec {fd}<> <(:)
    "${pin[@]}" Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    server=$!
    local display=""
    for _ in $(seq 100); do
        read -r -t 0.1 -u "$fd" display && break || true
    done
    if [ -z "$display" ]; then
        echo "Xvfb did not start" >&2
        kill "$server" 2>/dev/null || true
        return 1
    fi
    DISPLAY=":$display" "${pin[@]}" "$dir/bench/dendrel-lv2-editor-load" "$ui" \
        --server-pid "$server" --seconds "$seconds" --scale "$scale" || status=$?
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    exec {fd}<&-
    return $status
}

this="$dir/lv2/dendrel.lv2/dendrel_ui.so"
for scale in 1 2; do
    if [ $# -ge 1 ]; then
        echo "other editor ($1), scale $scale:"
        run "$1" "$scale"
    fi
    echo "this editor, scale $scale:"
    run "$this" "$scale"
done
