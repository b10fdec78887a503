// Screened randomising and breeding, as a host runs them on its worker: each iteration a new
// genome set from a source that runs on, so the figure is an average over many sets. The median
// and the worst single call, and what screening buys, are printed by dendrel-screen-table.
#include "core/NetworkScreen.h"
#include "core/dendrelCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace dendrel_shape;

namespace {

class Splitmix : public RandomSource {
public:
    int Next() override {
        uint64_t z = (m_State += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return int((z ^ (z >> 31)) >> 33);
    }

private:
    uint64_t m_State = 1;
};

// One second at 44.1 kHz of the evaluations of the LV2 plugin (every 50 samples): a sine of
// 110 Hz, a saw of 2 Hz and noise on inputs 1 to 3, or silence.
void Feed(NetworkScreen& screen, bool inputs) {
    if (!inputs) {
        screen.SetSilence();
        return;
    }
    std::vector<float> frames;
    uint64_t noise = 1;
    for (int n = 0; n < 44100; n += EvalPeriod) {
        float frame[NumInputs] = {};
        frame[0] = float(std::sin(6.283185307179586 * 110.0 * n / 44100.0));
        frame[1] = float(2.0 * std::fmod(2.0 * n / 44100.0, 1.0) - 1.0);
        noise = noise * 6364136223846793005ull + 1442695040888963407ull;
        frame[2] = float(double(noise >> 40) / 8388608.0 - 1.0);
        frames.insert(frames.end(), frame, frame + NumInputs);
    }
    screen.SetInputs(frames.data(), int(frames.size() / NumInputs), false);
}

void BM_ScreenedRandomise(benchmark::State& state, bool inputs) {
    set_squash_reporter([](float, float, float, float) {});
    NetworkScreen screen(44100.0 / EvalPeriod);
    Feed(screen, inputs);
    Splitmix random;
    dendrelCore core;
    ScreenResult result;
    long tries = 0;
    for (auto _ : state) {
        screen.Randomise(random, core, result);
        core.ApplyScreened(result);
        for (int t : result.Tries)
            tries += t;
    }
    state.counters["tries_per_slot"] =
        benchmark::Counter(double(tries) / NumSlots, benchmark::Counter::kAvgIterations);
    set_squash_reporter(nullptr);
}

void BM_ScreenedBreed(benchmark::State& state, bool inputs) {
    set_squash_reporter([](float, float, float, float) {});
    NetworkScreen screen(44100.0 / EvalPeriod);
    Feed(screen, inputs);
    Splitmix random;
    dendrelCore core;
    core.SetMutationPercent(5);
    ScreenResult result;
    screen.Randomise(random, core, result);
    core.ApplyScreened(result);
    const Patch parents = core.GetPatch();
    for (auto _ : state) {
        screen.Breed(random, core, result);
        benchmark::DoNotOptimize(result);
    }
    benchmark::DoNotOptimize(parents);
    set_squash_reporter(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_ScreenedRandomise, silence, false)
    ->Name("screen/Randomise/silence")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenedRandomise, inputs, true)
    ->Name("screen/Randomise/inputs")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenedBreed, inputs, true)
    ->Name("screen/Breed/inputs")
    ->Unit(benchmark::kMillisecond);
