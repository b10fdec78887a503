#include "core/dendrelCore.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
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
void NameSlot(void*, int slot) {
    g_EvaluatedSlot.store(slot, std::memory_order_relaxed);
}

// Whether a block's input and output buffers share any sample; compared as addresses, since
// the buffers are unrelated arrays. An input outside the span from the lowest output to the end
// of the highest, as a host's separate buffers mostly are, needs no look at each output.
bool BuffersOverlap(const float* const* in, float* const* out, int frames) {
    const auto address = [](const float* p) { return reinterpret_cast<std::uintptr_t>(p); };
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int m = 0; m < NumOutputs; m++)
        if (out[m]) {
            low = std::min(low, address(out[m]));
            high = std::max(high, address(out[m] + frames));
        }
    for (int k = 0; k < NumInputs; k++) {
        if (!in[k] || address(in[k] + frames) <= low || address(in[k]) >= high)
            continue;
        for (int m = 0; m < NumOutputs; m++)
            if (out[m] && address(out[m]) < address(in[k] + frames) &&
                address(in[k]) < address(out[m] + frames))
                return true;
    }
    return false;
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

bool dendrelCore::Overlap(const float* const* in, float* const* out, int Frames) {
    if (Frames != m_LastFrames || !std::equal(in, in + NumInputs, m_LastIn) ||
        !std::equal(out, out + NumOutputs, m_LastOut)) {
        std::copy(in, in + NumInputs, m_LastIn);
        std::copy(out, out + NumOutputs, m_LastOut);
        m_LastFrames = Frames;
        m_LastOverlap = BuffersOverlap(in, out, Frames);
    }
    return m_LastOverlap;
}

void dendrelCore::EvaluateLanes(const float* const* in, int n) {
    static_assert(NumSlots == 4, "the lanes run four networks");
    for (int k = 0; k < NumInputs; k++)
        m_Net[0].inputs[k] = in[k] ? in[k][n] : 0.0f;
    for (int slot = 1; slot < NumSlots; slot++)
        std::copy(std::begin(m_Net[0].inputs), std::end(m_Net[0].inputs), m_Net[slot].inputs);
    neural_net* const nets[NumSlots] = {&m_Net[0], &m_Net[1], &m_Net[2], &m_Net[3]};
    run_four(nets, NameSlot, nullptr);
    g_EvaluatedSlot.store(NumSlots - 1, std::memory_order_relaxed);
}

void dendrelCore::ProcessApart(const float* const* in, float* const* out, int Frames, int phase,
                               HeldSink sink, void* user) {
    // A block within one evaluation period that starts on an evaluation sample, as a host's
    // short blocks do: one step, then every output holds its values to the end. The same as the
    // chunks below would do, without their bookkeeping, which would cost such blocks most.
    if (phase == 0 && Frames > 0 && Frames <= EvalPeriod) {
        EvaluateLanes(in, 0);
        const float* held = m_Net[m_Current].outputs;
        if (sink) {
            float values[1][NumOutputs];
            std::copy(held, held + NumOutputs, values[0]);
            const int start[2] = {0, Frames};
            sink(user, HeldStretches{values, start, 1});
            return;
        }
        for (int k = 0; k < NumOutputs; k++)
            if (out[k])
                Hold(out[k], 0, Frames, held[k]);
        return;
    }
    // A chunk's held values stay on the stack: 33 x 8 floats.
    constexpr int ChunkEvaluations = 32;
    const float* held = m_Net[m_Current].outputs;
    int next = phase == 0 ? 0 : EvalPeriod - phase; // the next evaluation sample
    for (int n = 0; n < Frames;) {
        float values[ChunkEvaluations + 1][NumOutputs];
        int start[ChunkEvaluations + 2];
        std::copy(held, held + NumOutputs, values[0]);
        start[0] = n;
        int count = 0;
        for (; count < ChunkEvaluations && next < Frames; count++, next += EvalPeriod) {
            EvaluateLanes(in, next);
            start[count + 1] = next;
            std::copy(held, held + NumOutputs, values[count + 1]);
        }
        const int end = next < Frames ? next : Frames;
        start[count + 1] = end;
        if (sink) {
            sink(user, HeldStretches{values, start, count + 1});
        } else {
            for (int k = 0; k < NumOutputs; k++) {
                if (!out[k])
                    continue;
                for (int i = 0; i <= count; i++)
                    if (start[i + 1] > start[i])
                        Hold(out[k], start[i], start[i + 1], values[i][k]);
            }
        }
        n = end;
    }
}

void dendrelCore::ProcessHeld(const float* const* in, int Frames, long Offset, HeldSink sink,
                              void* user) {
    // Real-time: no allocation, no lock, no system call.
    int phase = int(Offset % EvalPeriod);
    if (phase < 0)
        phase += EvalPeriod;
    float* const none[NumOutputs] = {};
    ProcessApart(in, none, Frames, phase, sink, user);
}

void dendrelCore::Process(const float* const* in, float* const* out, int Frames, long Offset,
                          InputTiming timing) {
    int phase = int(Offset % EvalPeriod);
    if (phase < 0)
        phase += EvalPeriod;
    // Where no slot's step can change what the next one reads, the four networks run as four
    // lanes: their values are the same, and so are the outputs once all four have run. Where no
    // output shares a sample with an input, the outputs may even be filled after the evaluations.
    const bool overlap = Overlap(in, out, Frames);
    if (!overlap) {
        ProcessApart(in, out, Frames, phase);
        return;
    }
    const bool lanes = timing == InputTiming::BeforeSlots;
    // Read directly, not through get_output: k is always in range here, and a call per store
    // would keep the values out of registers.
    const float* held = m_Net[m_Current].outputs;
    for (int n = 0; n < Frames;) {
        if (phase == 0) {
            if (lanes) {
                // Every input is read before any output is written: they may be one buffer.
                EvaluateLanes(in, n);
                for (int k = 0; k < NumOutputs; k++)
                    if (out[k])
                        out[k][n] = held[k];
            } else {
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
