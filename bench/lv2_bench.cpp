// The LV2 plugin's run() with its outputs raw and conditioned, on the same networks and inputs:
// what conditioning for a mix costs on top of the plugin's own work.
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace dendrel_lv2;

namespace {

constexpr double Rate = 48000.0;
constexpr uint32_t Block = 256;

class Lv2Rig {
public:
    explicit Lv2Rig(float mode) : plugin_(&map_, 1, Rate), mode_(mode) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int k = 0; k < 8; k++) {
            in_[k].resize(Block);
            for (float& v : in_[k])
                v = value(rng);
            out_[k].resize(Block);
            plugin_.ConnectPort(FirstAudioInput + uint32_t(k), in_[k].data());
            plugin_.ConnectPort(FirstAudioOutput + uint32_t(k), out_[k].data());
        }
        plugin_.ConnectPort(SlotPort, &slot_);
        plugin_.ConnectPort(MutationPort, &mutation_);
        plugin_.ConnectPort(OutputModePort, &mode_);
        plugin_.ConnectPort(LevelPort, &level_);
        plugin_.Activate();
    }
    void Run() {
        plugin_.Run(Block);
        benchmark::ClobberMemory();
    }

private:
    struct Map : LV2_URID_Map {
        Map() : LV2_URID_Map{this, map} {}
        static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
            auto& uris = static_cast<Map*>(handle)->uris;
            return uris.emplace(uri, LV2_URID(uris.size() + 1)).first->second;
        }
        std::map<std::string, LV2_URID> uris;
    } map_;
    dendrelLV2 plugin_;
    std::vector<float> in_[8], out_[8];
    float slot_ = 1, mutation_ = 2, mode_, level_ = -6;
};

void BM_Lv2Run(benchmark::State& state) {
    Lv2Rig rig(float(state.range(0)));
    for (auto _ : state)
        rig.Run();
    state.SetItemsProcessed(state.iterations() * Block);
}

// The target's own measurement: a raw and a conditioned instance alternate run by run, so that
// both see the same state of the machine.
void BM_ConditionedVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Lv2Rig raw(1.0f), conditioned(0.0f);
    Clock::duration rawTime{}, conditionedTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        raw.Run();
        const Clock::time_point middle = Clock::now();
        conditioned.Run();
        rawTime += middle - start;
        conditionedTime += Clock::now() - middle;
    }
    state.counters["ratio"] = double(conditionedTime.count()) / double(rawTime.count());
}

} // namespace

BENCHMARK(BM_Lv2Run)->Name("lv2/run")->ArgName("raw")->Arg(1)->Arg(0);
BENCHMARK(BM_ConditionedVsRaw)->Name("target/lv2_conditioned_vs_raw");
