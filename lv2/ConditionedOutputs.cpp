/*
 * Keeps one conditioner per output and passes each connected buffer through its own; in raw mode
 * the buffers stay untouched. ApplyControls settles mode and gain for the run, then one of the
 * Process methods writes or reworks the samples. The conditioners carry their state from one run
 * to the next.
 */
#include "lv2/ConditionedOutputs.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
template <size_t... I>
std::array<OutputConditioner, sizeof...(I)> conditioners(double rate, double gain,
                                                         std::index_sequence<I...>) {
    return {((void)I, OutputConditioner(rate, gain))...};
}
} // namespace

// The gain matches m_LevelControl's initial value, so a level port at the default needs no
// SetGain.
ConditionedOutputs::ConditionedOutputs(double sampleRate)
    : m_Out(conditioners(sampleRate, GainFactor(DefaultLevelDb),
                         std::make_index_sequence<dendrel_shape::NumOutputs>())) {}

void ConditionedOutputs::ApplyControls() {
    // Written so that a NaN counts as the default.
    const Mode mode = m_ModePort && *m_ModePort > 0.5f ? Raw : Conditioned;
    // m_Mode still holds the previous run's mode here, so this test must precede the assignment.
    if (mode == Conditioned && m_Mode == Raw)
        Reset();
    m_Mode = mode;
    // Compared before clamping: a port held at 20 dB is clamped to 12 once, not again in each run.
    // A value that is not finite keeps the last gain.
    if (m_LevelPort && std::isfinite(*m_LevelPort) && *m_LevelPort != m_LevelControl) {
        m_LevelControl = *m_LevelPort;
        const float db = std::clamp(m_LevelControl, MinLevelDb, MaxLevelDb);
        // Once per change, not per run: pow is no cheap call.
        const double gain = GainFactor(db);
        // The level a session starts with is no change to ramp to.
        for (OutputConditioner& c : m_Out)
            c.SetGain(gain, !m_FirstRun);
    }
    m_FirstRun = false;
}

void ConditionedOutputs::Process(float* const* out, uint32_t frames, const float* values) {
    if (m_Mode == Raw)
        return;
    for (int k = 0; k < dendrel_shape::NumOutputs; k++)
        if (out[k])
            m_Out[size_t(k)].ProcessHeld(values[k], out[k], int(frames));
}

void ConditionedOutputs::ProcessInPlace(float* const* out, uint32_t frames, long phase) {
    if (m_Mode == Raw)
        return;
    // Samples left in the period under way: a whole period at phase 0, a single sample at phase
    // EvalPeriod - 1.
    const int first = int(dendrel_shape::EvalPeriod - phase);
    for (int k = 0; k < dendrel_shape::NumOutputs; k++)
        if (out[k])
            m_Out[size_t(k)].ProcessRuns(out[k], int(frames), first, dendrel_shape::EvalPeriod);
}

void ConditionedOutputs::ProcessStretches(float* const* out,
                                          const float (*values)[dendrel_shape::NumOutputs],
                                          const int* start, int count) {
    if (m_Mode == Raw)
        return;
    // Output k reads column k of values, so its successive values lie NumOutputs floats apart.
    for (int k = 0; k < dendrel_shape::NumOutputs; k++)
        if (out[k])
            m_Out[size_t(k)].ProcessStretches(&values[0][k], dendrel_shape::NumOutputs, start,
                                              count, out[k]);
}

bool ConditionedOutputs::Apart(float* const* out, uint32_t frames) {
    // Two ranges overlap when each starts before the other ends: with 64 frames, buffers 63
    // samples apart share one sample, buffers 64 apart none.
    for (int j = 0; j < dendrel_shape::NumOutputs; j++)
        for (int k = j + 1; k < dendrel_shape::NumOutputs; k++)
            if (out[j] && out[k] && out[j] < out[k] + frames && out[k] < out[j] + frames)
                return false;
    return true;
}

void ConditionedOutputs::FadeFromLast() {
    for (OutputConditioner& c : m_Out)
        c.FadeFromLast();
}

void ConditionedOutputs::Reset() {
    for (OutputConditioner& c : m_Out)
        c.Reset();
}
