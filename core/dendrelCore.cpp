#include "core/dendrelCore.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

using namespace dendrel_shape;

namespace {
// Relaxed: it only labels a diagnostic, and costs one plain store per slot and evaluation.
std::atomic<int> g_EvaluatedSlot{0};

// The hold fills are most of a block's stores: four samples a store, then the rest one by one.
void Hold(float* o, int from, int to, float v) {
    const float four[4] = {v, v, v, v};
    int i = from;
    for (; i + 4 <= to; i += 4)
        std::memcpy(o + i, four, sizeof four);
    for (; i < to; i++)
        o[i] = v;
}
} // namespace

dendrelCore::dendrelCore() : m_Current(0), m_Mutation(2) {
    // Nothing reads the genomes before the first randomise, breed or patch, except a patch
    // written before then: it holds zeros rather than whatever memory held.
    std::memset(m_Genome, 0, sizeof(m_Genome));
}

void dendrelCore::SetRebuildListener(RebuildListener listener, void* user) {
    m_Listener = listener;
    m_ListenerUser = user;
}

void dendrelCore::RebuildSlot(int i) {
    m_Net[i].build(m_Genome[i]);
    if (m_Listener)
        m_Listener(m_ListenerUser, i);
}

void dendrelCore::Clear(RandomSource& random) {
    const Generation before = Now();
    for (int i = 0; i < NumSlots; i++) {
        for (unsigned char& b : m_Genome[i])
            b = static_cast<unsigned char>(random.Next() & 0xff);
        RebuildSlot(i);
    }
    RecordIfChanged(before);
}

void dendrelCore::Breed(RandomSource& random) {
    const Generation before = Now();
    for (int i = 0; i < NumSlots; i++) {
        if (i == m_Current)
            continue;
        for (int j = 0; j < GenomeBytes; j++) {
            if (random.Next() % 100 < m_Mutation)
                m_Genome[i][j] = static_cast<unsigned char>(random.Next() & 0xff);
            else
                m_Genome[i][j] = m_Genome[m_Current][j];
        }
        RebuildSlot(i);
    }
    RecordIfChanged(before);
}

bool dendrelCore::ApplyScreened(const ScreenResult& result) {
    const bool breed = result.What == ScreenResult::Kind::Breed;
    if (breed && (result.Parent != m_Current ||
                  std::memcmp(result.ParentGenome, m_Genome[m_Current], GenomeBytes) != 0))
        return false;
    const Generation before = Now();
    const neural_net& parent = m_Net[m_Current];
    for (int i = 0; i < NumSlots; i++) {
        if (!result.Replaces[i] || (breed && i == m_Current))
            continue;
        if (breed) {
            neural_net& net = m_Net[i];
            std::copy(std::begin(parent.inputs), std::end(parent.inputs), net.inputs);
            std::copy(std::begin(parent.outputs), std::end(parent.outputs), net.outputs);
            for (int j = 0; j < net_shape::NumNeurons; j++) {
                std::copy(std::begin(parent.neurons[j].inputs), std::end(parent.neurons[j].inputs),
                          net.neurons[j].inputs);
                net.neurons[j].output = parent.neurons[j].output;
            }
        }
        std::memcpy(m_Genome[i], result.Genome[i], GenomeBytes);
        RebuildSlot(i);
    }
    RecordIfChanged(before);
    return true;
}

void dendrelCore::SetCurrent(int s) {
    if (s < 0 || s >= NumSlots || s == m_Current)
        return;
    m_History.Record(Now());
    m_Current = s;
}

int dendrelCore::TruncatedPercent(float fraction) {
    const double percent = double(fraction) * 100.0; // exact in double
    if (std::isnan(percent))
        return 0;
    return int(std::clamp(percent, double(INT_MIN), double(INT_MAX)));
}

Patch dendrelCore::GetPatch() const {
    Patch p;
    p.Current = m_Current;
    std::memcpy(p.Genome, m_Genome, sizeof m_Genome);
    return p;
}

void dendrelCore::SetGenomes(const Patch& p) {
    const Generation before = Now();
    for (int i = 0; i < NumSlots; i++) {
        std::memcpy(m_Genome[i], p.Genome[i], GenomeBytes);
        RebuildSlot(i);
    }
    RecordIfChanged(before);
}

void dendrelCore::SetPatch(const Patch& p) {
    const Generation before = Now();
    if (p.Current >= 0 && p.Current < NumSlots)
        m_Current = p.Current;
    for (int i = 0; i < NumSlots; i++) {
        std::memcpy(m_Genome[i], p.Genome[i], GenomeBytes);
        RebuildSlot(i);
    }
    RecordIfChanged(before);
}

Generation dendrelCore::Now() const {
    Generation g;
    std::memcpy(g.Genome, m_Genome, sizeof m_Genome);
    g.Current = m_Current;
    g.Mutation = m_Mutation;
    return g;
}

void dendrelCore::RecordIfChanged(const Generation& before) {
    if (before.Current != m_Current || std::memcmp(before.Genome, m_Genome, sizeof m_Genome) != 0)
        m_History.Record(before);
}

bool dendrelCore::Undo() {
    Generation g = Now();
    if (!m_History.Undo(g))
        return false;
    Apply(g);
    return true;
}

bool dendrelCore::Redo() {
    Generation g = Now();
    if (!m_History.Redo(g))
        return false;
    Apply(g);
    return true;
}

void dendrelCore::Apply(const Generation& g) {
    // A slot whose genome stays keeps its network and that network's running state.
    m_Current = g.Current;
    m_Mutation = g.Mutation;
    for (int i = 0; i < NumSlots; i++) {
        if (std::memcmp(m_Genome[i], g.Genome[i], GenomeBytes) == 0)
            continue;
        std::memcpy(m_Genome[i], g.Genome[i], GenomeBytes);
        RebuildSlot(i);
    }
}

void dendrelCore::ResetRunningState() {
    const neural_net fresh;
    for (neural_net& net : m_Net) {
        std::copy(std::begin(fresh.inputs), std::end(fresh.inputs), net.inputs);
        std::copy(std::begin(fresh.outputs), std::end(fresh.outputs), net.outputs);
        for (int j = 0; j < net_shape::NumNeurons; j++) {
            std::copy(std::begin(fresh.neurons[j].inputs), std::end(fresh.neurons[j].inputs),
                      net.neurons[j].inputs);
            net.neurons[j].output = fresh.neurons[j].output;
        }
    }
}

int dendrelCore::EvaluatedSlot() {
    return g_EvaluatedSlot.load(std::memory_order_relaxed);
}

void dendrelCore::Process(const float* const* in, float* const* out, int Frames, long Offset,
                          InputTiming timing) {
    // Read directly, not through get_output: k is always in range here, and a call per store
    // would keep the values out of registers.
    const float* held = m_Net[m_Current].outputs;
    int phase = int(Offset % EvalPeriod);
    if (phase < 0)
        phase += EvalPeriod;
    for (int n = 0; n < Frames;) {
        if (phase == 0) {
            if (timing == InputTiming::PerSlot) {
                for (int slot = 0; slot < NumSlots; slot++) {
                    neural_net& net = m_Net[slot];
                    g_EvaluatedSlot.store(slot, std::memory_order_relaxed);
                    for (int k = 0; k < NumInputs; k++)
                        net.inputs[k] = in[k] ? in[k][n] : 0.0f;
                    net.run();
                    // Written after every slot's step: an input wired to one of our own outputs
                    // must see, at the next slot, the value the step before it left.
                    for (int k = 0; k < NumOutputs; k++)
                        if (out[k])
                            out[k][n] = held[k];
                }
            } else {
                float sample[NumInputs];
                for (int k = 0; k < NumInputs; k++)
                    sample[k] = in[k] ? in[k][n] : 0.0f;
                for (int slot = 0; slot < NumSlots; slot++) {
                    neural_net& net = m_Net[slot];
                    g_EvaluatedSlot.store(slot, std::memory_order_relaxed);
                    std::copy(std::begin(sample), std::end(sample), net.inputs);
                    net.run();
                }
                for (int k = 0; k < NumOutputs; k++)
                    if (out[k])
                        out[k][n] = held[k];
            }
            n++;
            phase = 1;
        }
        // Between evaluations every output holds the current network's last outputs.
        const int end = std::min(Frames, n + (EvalPeriod - phase));
        for (int k = 0; k < NumOutputs; k++)
            if (out[k])
                Hold(out[k], n, end, held[k]);
        phase = (phase + end - n) % EvalPeriod;
        n = end;
    }
}
