// The plugin's `output` and `level` controls: the 8 outputs either raw, as the networks make
// them, or conditioned for a mix (no offset, the level, a soft limit below full scale, a jump
// to another network faded in over a few milliseconds). Conditioning works in place on the
// output buffers after the core has written them.
//
// Everything but the constructor runs on the audio thread: no allocation, lock or system call.
#pragma once

#include "OmbrixSound/OutputConditioner.h"
#include "core/dendrelShape.h"

#include <array>
#include <cstdint>

class ConditionedOutputs {
public:
    // The `output` control's values, as dendrel.ttl lists them.
    enum Mode { Conditioned = 0, Raw = 1 };
    static constexpr float DefaultLevelDb = -6.0f;
    static constexpr float MinLevelDb = -60.0f;
    static constexpr float MaxLevelDb = 12.0f;

    explicit ConditionedOutputs(double sampleRate);

    void ConnectMode(const float* port) { m_ModePort = port; }
    void ConnectLevel(const float* port) { m_LevelPort = port; }
    // Once per run, before any sample: takes the controls' values. Switching to conditioned
    // starts from rest, so that the raw offset never arrives as a jump.
    void ApplyControls();
    bool IsRaw() const { return m_Mode == Raw; }
    // frames samples of every connected output, each holding the value the networks give it.
    // Nothing when raw.
    void Process(float* const* out, uint32_t frames, const float* values);
    // frames samples of every connected output in place, each holding the raw values the core
    // wrote: evaluated every EvalPeriod samples, the first sample phase samples into a period.
    // Only for outputs that share no sample (Apart). Nothing when raw.
    void ProcessInPlace(float* const* out, uint32_t frames, long phase);
    // The stretches of a block (see dendrelCore::HeldStretches) written to every connected
    // output, each sample once: stretch i from frame start[i] to start[i + 1] holds values[i].
    // Outputs may share samples; the highest of them is left there. Nothing when raw.
    void ProcessStretches(float* const* out, const float (*values)[dendrel_shape::NumOutputs],
                          const int* start, int count);
    // No two connected outputs share a sample among their next frames.
    static bool Apart(float* const* out, uint32_t frames);
    // The current network changed: the next sample fades to the new one.
    void FadeFromLast();
    // Every output at rest, so that the same inputs from here give the same samples.
    void Reset();

private:
    const float* m_ModePort = nullptr;
    const float* m_LevelPort = nullptr;
    Mode m_Mode = Conditioned;
    // The level control's value when it last changed the gain.
    float m_LevelControl = DefaultLevelDb;
    bool m_FirstRun = true;
    std::array<OutputConditioner, dendrel_shape::NumOutputs> m_Out;
};
