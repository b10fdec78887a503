#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test twice: once in a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer. GUI tests run on a virtual display.
# JOBS=N limits the build's jobs and the tests run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

# Every optional part ON: configure stops if anything one of them needs is missing, so no part of
# the suite is ever left out quietly.
all_parts=(-DDENDREL_BUILD_HOST=ON -DDENDREL_BUILD_LV2=ON -DDENDREL_BUILD_BENCH=ON
           -DDENDREL_BUILD_TESTS=ON)

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${all_parts[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build"
run_suite build
echo "== fuzzing: each fuzzer for a bounded time on top of fuzz/corpus/"
bash scripts/fuzz.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DDENDREL_SANITIZE=ON
