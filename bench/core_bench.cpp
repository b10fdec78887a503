// The toolkit-free core's block loop, as the LV2 plugin runs it: the synthesiser's input timing
// (inputs read at each slot's step) against the one for hosts that share buffers (the 8 inputs
// read once before the four slots), on the same four networks and inputs, noise and sines.
#include "bench/BenchRig.h"
#include "core/PlatformRandom.h"
#include "core/dendrelCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace dendrel_shape;

namespace {

// Four random networks without a zero steepness (it would print from inside the loop), as the
// rig chooses them, and random inputs.
class CoreRig {
public:
    explicit CoreRig(int block) : block_(block) {
        PlatformRandom random;
        for (unsigned draw = 1;; draw++) {
            std::srand(draw);
            core_.Clear(random);
            bool zero = false;
            for (int i = 0; i < NumSlots; i++)
                for (const neuron& n : core_.GetNet(i).neurons)
                    zero = zero || n.steepness == 0.0f;
            if (!zero)
                break;
        }
        for (int k = 0; k < NumOutputs; k++) {
            out_[k].resize(size_t(block));
            outp_[k] = out_[k].data();
        }
    }
    void Process(dendrelCore::InputTiming timing) {
        for (int k = 0; k < NumInputs; k++)
            inp_[k] = signals_.Window(k);
        core_.Process(inp_, outp_, block_, 0, timing);
        benchmark::ClobberMemory();
        signals_.Advance();
    }

private:
    int block_;
    dendrelCore core_;
    bench::Signals signals_{block_, 1};
    std::vector<float> out_[NumOutputs];
    const float* inp_[NumInputs];
    float* outp_[NumOutputs];
};

void BM_CoreProcess(benchmark::State& state, dendrelCore::InputTiming timing) {
    const int block = int(state.range(0));
    CoreRig rig(block);
    for (auto _ : state)
        rig.Process(timing);
    state.SetItemsProcessed(state.iterations() * block);
}

} // namespace

BENCHMARK_CAPTURE(BM_CoreProcess, per_slot, dendrelCore::InputTiming::PerSlot)
    ->Name("core/Process/per_slot")
    ->Arg(256)
    ->Arg(4096);
BENCHMARK_CAPTURE(BM_CoreProcess, before_slots, dendrelCore::InputTiming::BeforeSlots)
    ->Name("core/Process/before_slots")
    ->Arg(256)
    ->Arg(4096);
