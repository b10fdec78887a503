// How many freshly randomised networks move, with screening and without, and what a screened
// randomise costs. A measurement, not a test: it prints figures and the targets they meet.
//
// The networks are rendered as `ombrix-host render` plays the module: blocks of 256 at 44.1 kHz,
// the evaluation phase starting again with every block, 1.5 s, judged over the last second. An
// output moves when its standard deviation there is at least 0.02; it is pinned when every
// sample lies within 0.02 of -1 or +1. Each of the 200 genome sets gives four networks, each
// rendered as the selected slot. The inputs are none, or sine 110 Hz, saw 2 Hz and noise on
// inputs 1 to 3, computed as render computes them. A screened set is screened at a session's
// start: on the first 1.5 s of the same inputs, from the beginning, or on silence.
//
//   dendrel-screen-table [SETS]      (default 200)
#include "core/NetworkScreen.h"
#include "core/dendrelCore.h"
#include "engine/neural_net.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace dendrel_shape;

namespace {

constexpr int Rate = 44100;
constexpr int Block = 256;
constexpr int Frames = Rate * 3 / 2;
constexpr int Judged = Rate;

class Splitmix : public RandomSource {
public:
    explicit Splitmix(uint64_t seed) : m_State(seed) {}
    int Next() override {
        uint64_t z = (m_State += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return int((z ^ (z >> 31)) >> 33);
    }

private:
    uint64_t m_State;
};

using Signals = std::vector<std::vector<float>>;

// render's generators: the phase from the frame number; noise from splitmix64, seed 1.
Signals MakeInputs(bool withInputs) {
    Signals in(NumInputs);
    if (!withInputs)
        return in;
    for (int k = 0; k < 3; k++)
        in[size_t(k)].resize(Frames);
    uint64_t noise = 1;
    for (int n = 0; n < Frames; n++) {
        const double sine = double(n) * 110.0 / Rate, saw = double(n) * 2.0 / Rate;
        in[0][size_t(n)] = float(std::sin(6.283185307179586 * (sine - std::floor(sine))));
        in[1][size_t(n)] = float(2.0 * (saw - std::floor(saw)) - 1.0);
        uint64_t z = (noise += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        in[2][size_t(n)] = float(double(z >> 40) / 8388608.0 - 1.0);
    }
    return in;
}

// The frames the module's networks hear in the first 1.5 s: one per evaluation.
std::vector<float> EvaluationFrames(const Signals& in) {
    std::vector<float> frames;
    for (int start = 0; start < Frames; start += Block)
        for (int n = start; n < std::min(Frames, start + Block); n += 50)
            for (int k = 0; k < NumInputs; k++)
                frames.push_back(in[size_t(k)].empty() ? 0.0f : in[size_t(k)][size_t(n)]);
    return frames;
}

struct Tally {
    int networks = 0, moving = 0, outputs = 0, movingOutputs = 0, pinnedOutputs = 0;
    void Add(const Tally& o) {
        networks += o.networks;
        moving += o.moving;
        outputs += o.outputs;
        movingOutputs += o.movingOutputs;
        pinnedOutputs += o.pinnedOutputs;
    }
};

// Renders each slot of patch as the selected one and judges its outputs.
Tally Render(const Patch& patch, const Signals& in) {
    Tally t;
    for (int slot = 0; slot < NumSlots; slot++) {
        dendrelCore core;
        Patch p = patch;
        p.Current = slot;
        core.SetPatch(p);
        std::vector<float> out[NumOutputs];
        float* outp[NumOutputs];
        for (int k = 0; k < NumOutputs; k++) {
            out[k].resize(Frames);
            outp[k] = out[k].data();
        }
        for (int start = 0; start < Frames; start += Block) {
            const int n = std::min(Block, Frames - start);
            const float* inp[NumInputs];
            float* o[NumOutputs];
            for (int k = 0; k < NumInputs; k++)
                inp[k] = in[size_t(k)].empty() ? nullptr : in[size_t(k)].data() + start;
            for (int k = 0; k < NumOutputs; k++)
                o[k] = outp[k] + start;
            core.Process(inp, o, n, 0);
        }
        bool anyMoving = false;
        for (int k = 0; k < NumOutputs; k++) {
            double sum = 0, squares = 0;
            bool pinned = true;
            for (int n = Frames - Judged; n < Frames; n++) {
                const double v = out[k][size_t(n)];
                sum += v;
                squares += v * v;
                pinned = pinned && std::fabs(v) >= 0.98;
            }
            const double mean = sum / Judged;
            const double sd = std::sqrt(std::max(0.0, squares / Judged - mean * mean));
            t.outputs++;
            t.movingOutputs += sd >= 0.02;
            t.pinnedOutputs += pinned;
            anyMoving = anyMoving || sd >= 0.02;
        }
        t.networks++;
        t.moving += anyMoving;
    }
    return t;
}

double Percent(int a, int b) {
    return b ? 100.0 * a / b : 0.0;
}

double Millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Times {
    std::vector<double> ms;
    int ranOut = 0, slots = 0;
    double Median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

} // namespace

int main(int argc, char** argv) {
    const int sets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // Quiet: a network evaluated off its curve would report every time.
    set_squash_reporter([](float, float, float, float) {});
    std::printf("%d random genome sets (%d networks), 1.5 s at %d Hz, blocks of %d, judged over "
                "the last second\n\n",
                sets, sets * NumSlots, Rate, Block);
    std::printf("| inputs | screening | networks with at least one moving output | outputs "
                "that move | outputs pinned near +-1 | slots out of tries |\n");
    std::printf("|---|---|---|---|---|---|\n");
    bool pass = true;
    Times times[2];
    for (int withInputs = 0; withInputs < 2; withInputs++) {
        const Signals in = MakeInputs(withInputs);
        const std::vector<float> frames = EvaluationFrames(in);
        // Evaluations per second as the module runs at blocks of 256: six in each block.
        const double perSecond = double(Rate) / Block * ((Block + 49) / 50);
        for (int screened = 0; screened < 2; screened++) {
            Tally all;
            Times& time = times[withInputs];
            NetworkScreen screen(perSecond);
            screen.SetInputs(frames.data(), int(frames.size() / NumInputs), true);
            for (int s = 0; s < sets; s++) {
                Splitmix random(uint64_t(s) + 1);
                dendrelCore core;
                if (screened) {
                    ScreenResult result;
                    const auto begin = std::chrono::steady_clock::now();
                    screen.Randomise(random, core, result);
                    time.ms.push_back(Millis(std::chrono::steady_clock::now() - begin));
                    for (bool out : result.RanOut)
                        time.ranOut += out;
                    time.slots += NumSlots;
                    core.ApplyScreened(result);
                } else {
                    core.Clear(random);
                }
                all.Add(Render(core.GetPatch(), in));
            }
            std::printf(
                "| %s | %s | %.1f %% | %.1f %% | %.1f %% | %s |\n",
                withInputs ? "sine 110 Hz, saw 2 Hz, noise" : "none", screened ? "on" : "off",
                Percent(all.moving, all.networks), Percent(all.movingOutputs, all.outputs),
                Percent(all.pinnedOutputs, all.outputs),
                screened
                    ? (std::to_string(time.ranOut) + " of " + std::to_string(time.slots)).c_str()
                    : "-");
            if (screened)
                pass = pass && Percent(all.moving, all.networks) >= (withInputs ? 99.0 : 95.0);
        }
    }
    std::printf("\ntime per screened randomise (%d each):\n", sets);
    for (int withInputs = 0; withInputs < 2; withInputs++) {
        const double median = times[withInputs].Median(), worst = times[withInputs].Worst();
        std::printf("  %-30s median %6.2f ms  worst %6.2f ms\n",
                    withInputs ? "sine 110 Hz, saw 2 Hz, noise" : "no inputs", median, worst);
        pass = pass && median <= 20.0 && worst <= 250.0;
    }
    std::printf("\ntargets: moving networks >= 95 %% (no inputs), >= 99 %% (inputs); median <= "
                "20 ms, worst <= 250 ms: %s\n",
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
