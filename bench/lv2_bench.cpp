// The LV2 plugin's run() as a host calls it, in three ways.
// Block after block on noise and sines, each call timed alone: the real-time figure is its
// slowest percent, not its mean.
// Under a flood of the editor's messages: 10,000 randomise messages in every 256-frame run, with a
// full history to publish for saves, against the same run with no message. The difference is the
// work run() does for messages; each run acts on one randomise and ignores what it cannot read in
// its bound.
// With its outputs raw and conditioned, on the same networks and inputs: what conditioning for a
// mix costs on top of the plugin's own work.
#include "bench/BenchRig.h"
#include "bench/UridTable.h"
#include "core/GenerationHistory.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"

#include <benchmark/benchmark.h>
#include <lv2/atom/forge.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    const size_t at = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(at), v.end());
    return v[at];
}

void BM_Lv2RunTimed(benchmark::State& state) {
    using namespace dendrel_shape;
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
BENCHMARK(BM_Lv2RunTimed)->Name("lv2/run")->Arg(256)->UseManualTime()->MinTime(1.0);

constexpr uint32_t Block = 256;
constexpr int Flood = 10000;

// One plugin with every port connected and a history filled to its bound.
class PluginRig {
public:
    explicit PluginRig(int messages) : m_Plugin(m_Map.Get(), 99, 48000.0) {
        for (uint32_t p = 0; p < 16; p++)
            m_Plugin.ConnectPort(p, m_Audio[p]);
        m_Plugin.ConnectPort(dendrel_lv2::SlotPort, &m_Slot);
        m_Plugin.ConnectPort(dendrel_lv2::MutationPort, &m_Mutation);
        for (uint32_t p : {dendrel_lv2::RandomisePort, dendrel_lv2::BreedPort,
                           dendrel_lv2::UndoPort, dendrel_lv2::RedoPort})
            m_Plugin.ConnectPort(p, &m_Off);
        m_Control.resize(size_t(messages) * 4 + 8);
        m_Notify.resize(1024);
        m_Plugin.ConnectPort(dendrel_lv2::ControlPort, m_Control.data());
        m_Plugin.ConnectPort(dendrel_lv2::NotifyPort, m_Notify.data());
        m_Plugin.Activate();

        // The history's bound, through the plugin's own randomise trigger.
        float level = 0.0f;
        m_Plugin.ConnectPort(dendrel_lv2::RandomisePort, &level);
        WriteSequence(0);
        for (int k = 0; k < 2 * (GenerationHistory::Capacity + 1); k++) {
            level = k % 4 < 2 ? 1.0f : 0.0f;
            Run();
        }
        m_Plugin.ConnectPort(dendrel_lv2::RandomisePort, &m_Off);
        WriteSequence(messages);
    }
    void Run() {
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(m_Notify.data());
        notify->atom.size = uint32_t(m_Notify.size() * 8 - sizeof(LV2_Atom));
        m_Plugin.Run(Block);
        benchmark::ClobberMemory();
    }

private:
    void WriteSequence(int messages) {
        UiMessages ui(m_Map.Get());
        LV2_Atom_Forge forge;
        ui.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_Control.data()),
                                  m_Control.size() * 8);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        UiMessage m;
        m.kind = UiMessage::Randomise;
        for (int k = 0; k < messages; k++) {
            lv2_atom_forge_frame_time(&forge, 0);
            ui.Write(&forge, m);
        }
        lv2_atom_forge_pop(&forge, &frame);
    }

    UridTable m_Map;
    dendrelLV2 m_Plugin;
    float m_Audio[16][Block] = {};
    float m_Slot = 1.0f, m_Mutation = 2.0f, m_Off = 0.0f;
    std::vector<uint64_t> m_Control, m_Notify;
};

void BM_Lv2RunFlood(benchmark::State& state) {
    auto rig = std::make_unique<PluginRig>(int(state.range(0)));
    for (int k = 0; k < 100; k++) // the wait fills; runs from here on are alike
        rig->Run();
    for (auto _ : state)
        rig->Run();
    state.counters["messages"] = double(state.range(0));
}
BENCHMARK(BM_Lv2RunFlood)->Name("Lv2Run")->Arg(0)->Arg(Flood)->Unit(benchmark::kMicrosecond);

// One plugin with random inputs and its output mode set: 1 raw, 0 conditioned.
class OutputRig {
public:
    explicit OutputRig(float mode) : m_Plugin(m_Map.Get(), 1, 48000.0), m_Mode(mode) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int k = 0; k < 8; k++) {
            m_In[k].resize(Block);
            for (float& v : m_In[k])
                v = value(rng);
            m_Out[k].resize(Block);
            m_Plugin.ConnectPort(dendrel_lv2::FirstAudioInput + uint32_t(k), m_In[k].data());
            m_Plugin.ConnectPort(dendrel_lv2::FirstAudioOutput + uint32_t(k), m_Out[k].data());
        }
        m_Plugin.ConnectPort(dendrel_lv2::SlotPort, &m_Slot);
        m_Plugin.ConnectPort(dendrel_lv2::MutationPort, &m_Mutation);
        m_Plugin.ConnectPort(dendrel_lv2::OutputModePort, &m_Mode);
        m_Plugin.ConnectPort(dendrel_lv2::LevelPort, &m_Level);
        m_Plugin.Activate();
    }
    void Run() {
        m_Plugin.Run(Block);
        benchmark::ClobberMemory();
    }

private:
    UridTable m_Map;
    dendrelLV2 m_Plugin;
    std::vector<float> m_In[8], m_Out[8];
    float m_Slot = 1, m_Mutation = 2, m_Mode, m_Level = -6;
};

void BM_Lv2Output(benchmark::State& state) {
    OutputRig rig(float(state.range(0)));
    for (auto _ : state)
        rig.Run();
    state.SetItemsProcessed(state.iterations() * Block);
}

// The target's own measurement: a raw and a conditioned instance alternate run by run, so that
// both see the same state of the machine.
void BM_ConditionedVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    OutputRig raw(1.0f), conditioned(0.0f);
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
BENCHMARK(BM_Lv2Output)->Name("lv2/output")->ArgName("raw")->Arg(1)->Arg(0);
BENCHMARK(BM_ConditionedVsRaw)->Name("target/lv2_conditioned_vs_raw");

} // namespace
