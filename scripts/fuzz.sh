#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz/ and runs each for a bounded time on top of the
# committed corpus in fuzz/corpus/. New inputs go to build-fuzz/corpus/, never into the
# repository; a crash leaves its input in build-fuzz/artifacts/ and fails the script.
#
#   bash scripts/fuzz.sh                 # 60 seconds per fuzzer (what CI runs)
#   bash scripts/fuzz.sh 3600            # an hour per fuzzer
#   bash scripts/fuzz.sh 600 patch_fuzzer engine_fuzzer
#   FUZZ_JOBS=1 bash scripts/fuzz.sh     # one fuzzer at a time (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
shift || true
all=(patch_fuzzer sample_edit_fuzzer engine_fuzzer host_source_fuzzer host_audio_fuzzer history_fuzzer
     control_fuzzer)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs=${FUZZ_JOBS:-${JOBS:-$(nproc)}}
build=build-fuzz

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
    local t=$1 seeds=fuzz/corpus/${1%_fuzzer}
    mkdir -p "$build/corpus/$t"
    # The first folder takes the new inputs; the committed seeds are only read.
    "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$seeds" \
        >"$build/logs/$t.log" 2>&1
}

pids=() names=()
status=0
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!) names+=("$t")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
printf '%-20s %12s %10s  %s\n' fuzzer executions seconds result
for i in "${!pids[@]}"; do
    t=${names[$i]} result=ok
    wait "${pids[$i]}" || { result="FAILED (see $build/logs/$t.log)"; status=1; }
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
    printf '%-20s %12s %10s  %s\n' "$t" "${execs:-?}" "$seconds" "$result"
    [ "$result" = ok ] || tail -n 40 "$build/logs/$t.log"
done
exit $status
