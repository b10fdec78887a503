#!/usr/bin/env bash
# What the LV2 editor's drawing costs: the editor on a virtual display of its own, receiving live
# values as a plugin sends them, in a host's frames at 60 a second, for 20 s, with the CPU time of
# the program and of the X server together as a share of one core, and the X requests per frame.
# Each run has an X server of its own; EDITOR_RUNS runs (5) give the median and the range. Given
# a second editor binary (an older build's dendrel_ui.so), the two take turns, run by run, and
# their medians are printed side by side. Each scale also has runs of the host alone (its frames
# and messages, nothing handed to the editor), and what an editor adds to them is its own share.
# Timings are not tests: the test suite never runs this.
#
#   scripts/editor-cost.sh [OTHER_UI.so]
#
# BENCH_BUILD_DIR chooses the build folder (default: build), EDITOR_SECONDS the length of a run,
# EDITOR_CORE the core to pin the program and its X server to (default: none), EDITOR_RUNS the
# runs of each editor at each scale, EDITOR_SCALES the scales ("1 2"), EDITOR_SCREEN the X
# server's screen (1024x768x24) and EDITOR_XVFB more of its arguments ("-extension MIT-SHM" for
# a server that shares no memory).
set -euo pipefail
# The other editor is named from where the script was started, not from the root it works in;
# checked before anything is built or run.
if [ $# -ge 1 ]; then
    if [ ! -f "$1" ]; then
        echo "no editor binary at $1" >&2
        exit 2
    fi
    set -- "$(realpath -- "$1")"
fi
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build}
seconds=${EDITOR_SECONDS:-20}
runs=${EDITOR_RUNS:-5}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "EDITOR_RUNS must be a whole number above 0, not \"$runs\"" >&2
    exit 2
fi
scales=${EDITOR_SCALES:-1 2}
screen=${EDITOR_SCREEN:-1024x768x24}
read -r -a xvfb <<<"${EDITOR_XVFB:-}"
pin=()
[ -z "${EDITOR_CORE:-}" ] || pin=(taskset -c "$EDITOR_CORE")
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_BENCH=ON \
    -DDENDREL_BUILD_LV2=ON >/dev/null
cmake --build "$dir" --target dendrel-lv2-editor-load dendrel_lv2_ui -j "$(nproc)" >/dev/null

# One run on a fresh X server: prints the program's two lines; more arguments go to the program.
run() {
    local ui=$1 scale=$2 fd server status=0
    shift 2
    exec {fd}<> <(:)
    "${pin[@]}" Xvfb -displayfd "$fd" -screen 0 "$screen" "${xvfb[@]}" -nolisten tcp >/dev/null 2>&1 &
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
        --server-pid "$server" --seconds "$seconds" --scale "$scale" "$@" || status=$?
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    exec {fd}<&-
    return $status
}

# The median of numbers, one a line.
median() {
    sort -n | awk '{ v[NR] = $1 }
                   END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The median and the range of the runs' shares, client, X server and together, from the
# program's second line.
summary() {
    local lines column values out="" names=("client" "X server" "together")
    lines=$(cat)
    for column in 1 2 3; do
        values=$(cut -d' ' -f"$column" <<<"$lines" | sort -n)
        [ "$column" = 1 ] || out+=", "
        out+="${names[column - 1]} $(median <<<"$values") % ($(head -1 <<<"$values")-$(tail -1 <<<"$values"))"
    done
    echo "  median of $(wc -l <<<"$lines") runs: $out"
}

# "client A %, X server B %, together C % ..." to "A B C".
shares() { sed -E 's/client ([0-9.]+) %, X server ([0-9.]+) %, together ([0-9.]+) %.*/\1 \2 \3/'; }

this="$dir/lv2/dendrel.lv2/dendrel_ui.so"
for scale in $scales; do
    others=() ours=() bare=()
    for ((n = 0; n < runs; n++)); do
        line=$(run "$this" "$scale" --bare | tail -1)
        echo "host alone, scale $scale: $line"
        bare+=("$line")
        if [ $# -ge 1 ]; then
            line=$(run "$1" "$scale" | tail -1)
            echo "other editor ($1), scale $scale: $line"
            others+=("$line")
        fi
        line=$(run "$this" "$scale" | tail -1)
        echo "this editor, scale $scale: $line"
        ours+=("$line")
    done
    host=$(printf '%s\n' "${bare[@]}" | shares | cut -d' ' -f3 | median)
    echo "host alone, scale $scale: median $host % of one core"
    # An editor's own share: the median of its runs, together, less the host's.
    own() { shares | cut -d' ' -f3 | median | awk -v host="$host" '{ printf "%.2f", $1 - host }'; }
    if [ $# -ge 1 ]; then
        echo "other editor, scale $scale:"
        printf '%s\n' "${others[@]}" | shares | summary
        echo "  its own, less the host alone: $(printf '%s\n' "${others[@]}" | own) % of one core"
    fi
    echo "this editor, scale $scale:"
    printf '%s\n' "${ours[@]}" | shares | summary
    echo "  its own, less the host alone: $(printf '%s\n' "${ours[@]}" | own) % of one core"
done
