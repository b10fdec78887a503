#!/usr/bin/env bash
# Builds the benchmark binary and runs it on a virtual display (the editor's benchmarks need one),
# five repetitions of each benchmark, reporting their medians; then prints every performance
# target as a ratio of two figures of this run, with PASS or FAIL; then measures how well
# ombrix-host run keeps a JACK server fed with half the cores busy (scripts/bench-live.sh; set
# DENDREL_LIVE_SECONDS=0 to leave it out). Exits 1 when a target fails.
#
#   scripts/bench.sh                                  # everything, about three minutes
#   scripts/bench.sh --benchmark_filter='squash|pow'  # extra arguments go to the binary
#
# BENCH_BUILD_DIR chooses the build folder (default: build). Timings are not tests: the test
# suite never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build}
live=${DENDREL_LIVE_SECONDS:-30}
host=()
[ "$live" = 0 ] || host=(-DDENDREL_BUILD_HOST=ON)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_BENCH=ON "${host[@]}" >/dev/null
targets=(dendrel-bench)
[ "$live" = 0 ] || targets+=(ombrix-host dendrel_plugin)
cmake --build "$dir" --target "${targets[@]}" -j "$(nproc)"
status=0
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$dir/bench/dendrel-bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    "$@" || status=$?
if [ "$live" != 0 ]; then
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash scripts/bench-live.sh "$dir" ||
        status=1
fi
exit $status
