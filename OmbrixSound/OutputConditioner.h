// What a listener or a mix should get of one raw module output: its offset removed by a
// DC-blocking high-pass far below the audible range, a gain, and a soft limit that never reaches
// full scale. Raw module outputs sit at an offset and are often pinned near -1 or +1: on a
// speaker a thump and a faint buzz, in a mix a meter in the red. The limit bends smoothly
// instead of clipping, so a pinned output that flips between the rails gains no buzz of its own.
//
// A jump the user caused (another network chosen) can be faded: the next sample starts a short
// ramp from the last input to the new one, so the step arrives over a few milliseconds instead
// of at once. Gain changes ramp over the same time.
//
// Module outputs hold each value for many samples; while the input holds, the filter's output
// decays by a fixed factor per sample, which is taken from a table instead of a running product.
// That makes a held stretch cheap (ProcessHeld) and keeps every sample independent of how the
// input was cut into blocks: the same input from the same state gives the same output bit for
// bit, whichever of the calls below processed it.
//
// Everything but the constructor runs on an audio thread: no allocation, no lock, no system call.
#pragma once

#include <cmath>

class OutputConditioner {
public:
    // The corner frequency: a first-order high-pass here loses 0.3 dB at 20 Hz and settles a
    // jump in the offset within about 0.1 s.
    static constexpr double CornerHz = 5.0;
    // How long a faded jump or a gain change takes.
    static constexpr double FadeSeconds = 0.005;
    // Below this level the output is the gained signal itself; above it bends towards full scale,
    // which it never reaches.
    static constexpr double Knee = 0.5;

    // gain is a linear factor; the conditioner starts at rest with it.
    OutputConditioner(double rate, double gain);

    // Back to rest, as at construction: no fade under way, and the first sample after it is
    // taken as the offset, so a signal that starts away from 0 starts at silence, not with a jump.
    void Reset();
    // A new gain, reached over FadeSeconds from the one in use, or at once.
    void SetGain(double gain, bool ramp = true);
    // The next sample processed starts a fade from the last input processed.
    void FadeFromLast() { m_FadeDue = true; }

    // One sample in, one out, in order; never outside -1 .. 1. A sample that is not a finite
    // number counts as 0, so a module that emits one cannot leave the filter stuck.
    float Process(float in);
    // frames samples; in and out may be the same buffer.
    void Process(const float* in, float* out, int frames);
    // frames samples of one held input value, written to out.
    void ProcessHeld(float value, float* out, int frames);
    // frames samples in place, of an input held in runs: the first run is first samples long,
    // every later one period samples; each run's value is its first sample. The same samples
    // as ProcessHeld run by run, at less cost.
    void ProcessRuns(float* buffer, int frames, int first, int period);
    // count runs of held values, written to buffer: run i from sample start[i] to start[i + 1]
    // (none if that is empty) holding values[i * stride]. The same samples as ProcessHeld run by
    // run, at less cost, and the input is read from values, not from buffer.
    void ProcessStretches(const float* values, int stride, const int* start, int count,
                          float* buffer);

    // The soft limit alone: odd, the identity up to Knee, at most 1 for any finite input.
    static float Limit(float v) {
        // Continuous in value and slope at the knee; above it the excess is squeezed by
        // u / (1 + u) into what is left below full scale. Branch-free, so loops vectorise.
        constexpr float K = float(Knee);
        const float a = std::fabs(v);
        const float over = a > K ? a - K : 0.0f;
        const float u = over / (1.0f - K);
        const float r = (a < K ? a : K) + (1.0f - K) * u / (1.0f + u);
        return std::copysign(r, v);
    }

private:
    // Decay factors are tabled for this many samples; then the held value starts a new stretch.
    static constexpr int Stretch = 64;

    // The filter's state while nothing fades or ramps, kept in registers from run to run.
    struct PlainState {
        double Start;
        double LastIn;
        int Held;
    };
    // One run of a held value, as ProcessHeld does it once Plain.
    void PlainRun(float value, float* out, int run, PlainState& s) const;

    // One sample of the filter, the input already finite and faded.
    float Step(double x);
    float Output(float gained, int k) const;
    // The filter's next state while the input holds.
    void Hold();
    bool Plain() const { return m_Primed && !m_FadeDue && m_FadeLeft == 0 && m_GainLeft == 0; }

    // The pole's powers 0 .. Stretch, in double for the state and in float for the output.
    double m_Decay[Stretch + 1];
    float m_DecayOut[Stretch];
    int m_FadeFrames;
    double m_Gain;
    double m_LastIn = 0;
    // The filter's output is m_Start * m_Decay[m_Held] after m_Held samples of a held input.
    double m_Start = 0;
    int m_Held = 0;
    bool m_Primed = false;
    bool m_FadeDue = false;
    // The step still to arrive, and in how many samples.
    double m_FadeStep = 0;
    int m_FadeLeft = 0;
    double m_TargetGain;
    double m_GainStep = 0;
    int m_GainLeft = 0;
};

// Decibels to a linear factor.
double GainFactor(double decibels);
