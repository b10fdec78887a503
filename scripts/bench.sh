#!/usr/bin/env bash
# Builds the benchmark binary and runs it on a virtual display (the editor's benchmarks need one),
# five repetitions of each benchmark, reporting their medians; then prints every performance
# target as a ratio of two figures of this run, with PASS or FAIL. Exits 1 when a target fails.
#
#   scripts/bench.sh                                  # everything, about three minutes
#   scripts/bench.sh --benchmark_filter='squash|pow'  # extra arguments go to the binary
#
# BENCH_BUILD_DIR chooses the build folder (default: build). Timings are not tests: the test
# suite never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDREL_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target dendrel-bench -j "$(nproc)"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$dir/bench/dendrel-bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    "$@"
