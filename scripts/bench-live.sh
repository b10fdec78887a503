#!/usr/bin/env bash
# How well ombrix-host run keeps a device fed on a loaded machine: run plays the module on a JACK
# server of its own (the dummy backend, periods of 256 frames at 48 kHz, no real-time
# scheduling) for DENDREL_LIVE_SECONDS (default 30) while half the cores are kept busy, then
# reports the periods the ring could not fill and those the server missed. A measurement, not a
# test: on a machine busy with other work a thread of normal priority can miss its deadline,
# which is what real-time scheduling is for. Prints a target line with PASS or FAIL (exit 1).
#
#   scripts/bench-live.sh BUILD_DIR      # run by scripts/bench.sh, on a display
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
seconds=${DENDREL_LIVE_SECONDS:-30}
work=$(mktemp -d)
server="dendrel-bench-$$"
pids=()
stop_all() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
    rm -rf "$work"
}
trap stop_all EXIT

export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
jackd -n "$server" -r -S -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
pids+=("$jack")
if ! jack_wait -w -t 30 >/dev/null 2>&1; then
    echo "live: the JACK server did not start:" >&2
    cat "$work/jackd.log" >&2
    exit 1
fi

"$dir/ombrix-host" run "$dir/dendrel.so" --device jack --seed 3 --in 1=sine:110 --in 2=noise \
    --save-state "$work/s.txt" >"$work/run.out" 2>"$work/run.err" &
run=$!
# Until its ports are there, then the load for the whole measurement.
for _ in $(seq 300); do
    jack_lsp 2>/dev/null | grep -q '^dendrel:out 1$' && break
    sleep 0.1
done
busy=()
for _ in $(seq $(($(nproc) / 2 > 2 ? $(nproc) / 2 : 2))); do
    (while :; do :; done) &
    busy+=($!)
done
pids+=("${busy[@]}")
sleep "$seconds"
kill "${busy[@]}"
wait "${busy[@]}" 2>/dev/null || true
kill -TERM "$run"
wait "$run" || true
report=$(grep -m 1 '^underruns' "$work/run.out" || true)
if [ -z "$report" ]; then
    echo "live: run reported nothing:" >&2
    cat "$work/run.out" "$work/run.err" >&2
    exit 1
fi
echo "live, $seconds s at periods of 256 frames, half the cores busy: $report"
underruns=$(sed -n 's/^underruns \([0-9]*\) .*/\1/p' <<<"$report")
verdict=PASS
[ "$underruns" -eq 0 ] || verdict=FAIL
printf '    %-60s %5d <= 0     %s\n' "ring underruns, $seconds s under load" "$underruns" "$verdict"
[ "$verdict" = PASS ]
