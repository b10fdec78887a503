// The LV2 plugin's run() as a host calls it, block after block on noise and sines, each call
// timed alone: the real-time figure is its slowest percent, not its mean.
#include "bench/BenchRig.h"
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace dendrel_shape;

namespace {

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    const size_t at = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(at), v.end());
    return v[at];
}

void BM_Lv2Run(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int block = int(state.range(0));
    dendrelLV2 plugin(nullptr, 1, bench::SampleRate);
    bench::Signals signals(block, 1);
    std::vector<float> out[NumOutputs];
    for (int k = 0; k < NumOutputs; k++) {
        out[k].resize(size_t(block));
        plugin.ConnectPort(uint32_t(dendrel_lv2::FirstAudioOutput + k), out[k].data());
    }
    plugin.Activate();
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        for (int k = 0; k < NumInputs; k++)
            plugin.ConnectPort(uint32_t(dendrel_lv2::FirstAudioInput + k),
                               const_cast<float*>(signals.Window(k)));
        const Clock::time_point start = Clock::now();
        plugin.Run(uint32_t(block));
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        signals.Advance();
    }
    state.counters["median_us"] = quantile(times, 0.5) * 1e6;
    state.counters["p99_us"] = quantile(times, 0.99) * 1e6;
    state.SetItemsProcessed(state.iterations() * block);
}

} // namespace

BENCHMARK(BM_Lv2Run)->Name("lv2/run")->Arg(256)->UseManualTime()->MinTime(1.0);
