/*
 * Draws genomes for the slots and keeps, for each, the first whose network passes a trial run, or
 * the last one tried. SetInputs stores the frames that InputAt replays in every trial, first for a
 * warm-up and then for the judged stretch. Randomise and Breed hand their candidates to Judge;
 * Breed first has PrepareParent record the parent's outputs, which Judge then measures distance
 * from. These buffers belong to the instance and are reused from call to call, while the core is
 * only read and the outcome goes into a ScreenResult.
 */
#include "core/NetworkScreen.h"

#include "core/HeardInputs.h"
#include "core/dendrelCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace dendrel_shape;

namespace {
const float Silence[NumInputs] = {};

// The larger of spread and the standard deviation of n values with these sums.
float Wider(float spread, double sum, double squares, int n) {
    const double mean = sum / n;
    // Rounding can push the variance of a constant output just below zero, which would make the
    // square root NaN.
    const double variance = std::max(0.0, squares / n - mean * mean);
    return std::max(spread, float(std::sqrt(variance)));
}
} // namespace

void ScreenStart::Take(const dendrelCore& core) {
    for (int i = 0; i < NumSlots; i++) {
        Net[i] = core.GetNet(i);
        std::memcpy(Genome[i], core.GetGenome(i), GenomeBytes);
    }
    Current = core.GetCurrent();
    Mutation = core.GetMutationPercent();
}

bool ScreenResult::AnyRanOut() const {
    return std::any_of(std::begin(RanOut), std::end(RanOut), [](bool b) { return b; });
}

// Half a second of warm-up and one second of judging: 882 evaluations per second give 441 and 882
// steps. At least two steps are judged, since a single value has no spread.
NetworkScreen::NetworkScreen(double evaluationsPerSecond, int tries)
    : m_Warm(std::max(1, int(std::lround(evaluationsPerSecond * 0.5)))),
      m_Judged(std::max(2, int(std::lround(evaluationsPerSecond)))), m_Tries(std::max(tries, 1)),
      m_Inputs(size_t(m_Warm + m_Judged) * NumInputs, 0.0f),
      m_Parent(size_t(m_Judged) * NumOutputs, 0.0f) {}

void NetworkScreen::SetInputs(const float* frames, int count, bool fromStart) {
    m_FromStart = fromStart;
    m_Count = frames ? std::clamp(count, 0, InputCapacity()) : 0;
    if (m_Count > 0) {
        // From the start the earliest frames are kept, otherwise the latest: with room for 1323
        // and 2000 given, skip is 677.
        const int skip = fromStart ? 0 : count - m_Count;
        std::memcpy(m_Inputs.data(), frames + size_t(skip) * NumInputs,
                    sizeof(float) * NumInputs * size_t(m_Count));
    }
    CheckConstant();
}

// Compares every frame with the first, byte for byte. No frames or a single one count as constant
// too, because InputAt then gives the same values at every step. Judge relies on this for its
// early exit, so it must run after each change of the frames.
void NetworkScreen::CheckConstant() {
    m_Constant = true;
    for (int i = 1; i < m_Count && m_Constant; i++)
        m_Constant = std::memcmp(&m_Inputs[0], &m_Inputs[size_t(i) * NumInputs],
                                 sizeof(float) * NumInputs) == 0;
}

void NetworkScreen::SetInputs(const HeardInputs& heard) {
    m_FromStart = false;
    m_Count = heard.CopyLatest(m_Inputs.data(), InputCapacity());
    CheckConstant();
}

const float* NetworkScreen::InputAt(int step) const {
    if (m_Count == 0)
        return Silence;
    // From the start the frames play in order; the latest ones are judged whole, after a warm-up
    // on their later part.
    int i = m_FromStart ? step % m_Count : ((step - m_Warm) % m_Count + m_Count) % m_Count;
    // With 441 warm-up steps and 882 latest frames, step 0 reads frame 441 and step 441 reads
    // frame 0, so judging runs from the oldest frame to the newest. Adding m_Count before the
    // second remainder keeps the index from going negative during the warm-up.
    return &m_Inputs[size_t(i) * NumInputs];
}

// Stores the parent's outputs for the judged steps only, under the same input sequence Judge uses,
// so that row step - m_Warm lines up in both. Has to run again whenever the parent or the inputs
// change.
void NetworkScreen::PrepareParent(const neural_net& parent) {
    const squash_reports_muted quiet;
    neural_net net = parent;
    for (int step = 0; step < m_Warm + m_Judged; step++) {
        std::memcpy(net.inputs, InputAt(step), sizeof net.inputs);
        net.run();
        if (step >= m_Warm)
            std::memcpy(&m_Parent[size_t(step - m_Warm) * NumOutputs], net.outputs,
                        sizeof net.outputs);
    }
    m_TotalEvaluations += m_Warm + m_Judged;
}

NetworkScreen::Verdict NetworkScreen::Judge(const neural_net& start, const unsigned char* genome,
                                            bool againstParent) {
    const squash_reports_muted quiet;
    Verdict v;
    neural_net net = start;
    // The candidate is built into a copy of the starting network, so each try begins from the same
    // start.
    net.build(genome);
    double sum[NumOutputs] = {}, squares[NumOutputs] = {};
    double dsum[NumOutputs] = {}, dsquares[NumOutputs] = {};
    float previous[net_shape::NumNeurons];
    bool settled = false;
    const int total = m_Warm + m_Judged;
    for (int step = 0; step < total; step++) {
        std::memcpy(net.inputs, InputAt(step), sizeof net.inputs);
        net.run();
        v.Evaluations++;
        if (m_Constant) {
            // The same state under the same inputs stays for good: every output is still.
            float now[net_shape::NumNeurons];
            for (int j = 0; j < net_shape::NumNeurons; j++)
                now[j] = net.neurons[j].output;
            // Step 0 has nothing to compare with, as previous is still unwritten. The comparison
            // is of exact bytes, so an output that is still creeping towards its limit does not
            // count as settled.
            if (step > 0 && std::memcmp(now, previous, sizeof now) == 0) {
                settled = true;
                break;
            }
            std::memcpy(previous, now, sizeof now);
        }
        if (step < m_Warm)
            continue;
        const float* parent = &m_Parent[size_t(step - m_Warm) * NumOutputs];
        for (int k = 0; k < NumOutputs; k++) {
            const double o = net.outputs[k];
            sum[k] += o;
            squares[k] += o * o;
            if (againstParent) {
                const double d = o - parent[k];
                dsum[k] += d;
                dsquares[k] += d * d;
            }
        }
    }
    // Counts the steps really run, which an early exit makes fewer than the total.
    m_TotalEvaluations += v.Evaluations;
    if (settled) {
        v.Moving = false;
        return v;
    }
    for (int k = 0; k < NumOutputs; k++) {
        // The widest output decides: one moving output is enough, however still the others are.
        v.Spread = Wider(v.Spread, sum[k], squares[k], m_Judged);
        if (againstParent)
            v.Distance = Wider(v.Distance, dsum[k], dsquares[k], m_Judged);
    }
    v.Moving = v.Spread >= MovingSpread;
    // Distance is the spread of the difference from the parent, so an output that differs only by
    // a constant offset adds nothing to it.
    v.Distinct = !againstParent || v.Distance >= DistinctSpread;
    return v;
}

void NetworkScreen::Randomise(RandomSource& random, const dendrelCore& core, ScreenResult& result) {
    ScreenStart start;
    start.Take(core);
    Randomise(random, start, result);
}

void NetworkScreen::Breed(RandomSource& random, const dendrelCore& core, ScreenResult& result) {
    ScreenStart start;
    start.Take(core);
    Breed(random, start, result);
}

// Every try overwrites the whole genome in the result, so when all fail the last one drawn stays
// there, marked by RanOut.
void NetworkScreen::Randomise(RandomSource& random, const ScreenStart& start,
                              ScreenResult& result) {
    result = ScreenResult();
    result.What = ScreenResult::Kind::Randomise;
    for (int slot = 0; slot < NumSlots; slot++) {
        result.Replaces[slot] = true;
        unsigned char* genome = result.Genome[slot];
        for (int t = 1; t <= m_Tries; t++) {
            for (int b = 0; b < GenomeBytes; b++)
                genome[b] = static_cast<unsigned char>(random.Next() & 0xff);
            result.Tries[slot] = t;
            if (Judge(start.Net[slot], genome, false).Alive())
                break;
            // Reached only after a rejected try, so a genome that passes on the last try leaves
            // RanOut false.
            result.RanOut[slot] = t == m_Tries;
        }
    }
}

void NetworkScreen::Breed(RandomSource& random, const ScreenStart& start, ScreenResult& result) {
    result = ScreenResult();
    result.What = ScreenResult::Kind::Breed;
    const int current = start.Current;
    const int rate = start.Mutation;
    const unsigned char* parent = start.Genome[current];
    const neural_net& parentNet = start.Net[current];
    result.Parent = current;
    std::memcpy(result.ParentGenome, parent, GenomeBytes);
    // At rate 0 the children are plain copies and never judged, so the parent's run would be
    // wasted.
    if (rate > 0)
        PrepareParent(parentNet);
    for (int slot = 0; slot < NumSlots; slot++) {
        // The parent's own slot is passed over and not marked as replaced.
        if (slot == current)
            continue;
        result.Replaces[slot] = true;
        unsigned char* genome = result.Genome[slot];
        for (int t = 1; t <= m_Tries; t++) {
            for (int b = 0; b < GenomeBytes; b++) {
                // At rate 5 the remainders 0 to 4 of 100 redraw the byte, about one in twenty. A
                // redrawn byte may come out equal to the parent's, and the second draw is made
                // only here, so the number of draws varies.
                if (random.Next() % 100 < rate)
                    genome[b] = static_cast<unsigned char>(random.Next() & 0xff);
                else
                    genome[b] = parent[b];
            }
            result.Tries[slot] = t;
            // Without mutation another try would give the same bytes again.
            if (rate <= 0)
                break;
            // An exact copy sounds like its parent from the parent's state: no probe needed.
            if (std::memcmp(genome, parent, GenomeBytes) != 0 &&
                Judge(parentNet, genome, true).Alive())
                break;
            // An exact copy uses up a try like a rejected genome, so at low rates a slot can run
            // out with a copy of the parent in it.
            result.RanOut[slot] = t == m_Tries;
        }
    }
}
