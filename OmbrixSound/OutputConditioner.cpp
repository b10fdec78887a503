#include "OmbrixSound/OutputConditioner.h"

#include <algorithm>
#include <cmath>

// The loops over held runs use 8-wide vectors where the processor has them, chosen once when the
// library loads. Either width does the same IEEE multiplications and divisions and neither fuses
// a multiply with an add, so the samples are the same bit for bit. GCC only: Clang 14 gives the
// chosen function a name of its own, which calls from other files do not find.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define WideWhereAvailable __attribute__((target_clones("avx2", "default")))
#else
#define WideWhereAvailable
#endif

namespace {
constexpr double TwoPi = 6.283185307179586476925286766559;
// Below this a decaying output is flushed to zero before it turns into slow denormals.
constexpr double Tiny = 1e-30;

double flushed(double v) {
    return std::fabs(v) < Tiny ? 0.0 : v;
}
} // namespace

OutputConditioner::OutputConditioner(double rate, double gain)
    : m_FadeFrames(std::max(1, int(std::lround(FadeSeconds * rate)))), m_Gain(gain),
      m_TargetGain(gain) {
    const double pole = std::exp(-TwoPi * CornerHz / rate);
    m_Decay[0] = 1.0;
    for (int k = 1; k <= Stretch; k++)
        m_Decay[k] = std::pow(pole, k);
    for (int k = 0; k < Stretch; k++)
        m_DecayOut[k] = float(m_Decay[k]);
}

void OutputConditioner::Reset() {
    m_LastIn = 0;
    m_Start = 0;
    m_Held = 0;
    m_Primed = false;
    m_FadeDue = false;
    m_FadeLeft = 0;
    m_FadeStep = 0;
    m_Gain = m_TargetGain;
    m_GainLeft = 0;
}

void OutputConditioner::SetGain(double gain, bool ramp) {
    if (!ramp) {
        m_Gain = m_TargetGain = gain;
        m_GainLeft = 0;
        return;
    }
    if (gain == m_TargetGain)
        return;
    m_TargetGain = gain;
    m_GainLeft = m_FadeFrames;
    m_GainStep = (gain - m_Gain) / m_FadeFrames;
}

inline float OutputConditioner::Output(float gained, int k) const {
    return Limit(gained * m_DecayOut[k]);
}

inline void OutputConditioner::Hold() {
    if (++m_Held == Stretch) {
        m_Start = flushed(m_Start * m_Decay[Stretch]);
        m_Held = 0;
    }
}

float OutputConditioner::Step(double x) {
    if (x == m_LastIn) {
        Hold();
    } else {
        m_Start = flushed(x - m_LastIn + m_Decay[1] * (m_Start * m_Decay[m_Held]));
        m_Held = 0;
        m_LastIn = x;
    }
    return Output(float(m_Gain * m_Start), m_Held);
}

float OutputConditioner::Process(float in) {
    double x = std::isfinite(in) ? double(in) : 0.0;
    if (!m_Primed) {
        m_Primed = true;
        m_LastIn = x;
    }
    if (m_FadeDue) {
        m_FadeDue = false;
        m_FadeStep = m_LastIn - x;
        m_FadeLeft = m_FadeFrames;
    }
    if (m_FadeLeft > 0) {
        m_FadeLeft--;
        x += m_FadeStep * m_FadeLeft / m_FadeFrames;
    }
    if (m_GainLeft > 0)
        m_Gain = --m_GainLeft ? m_Gain + m_GainStep : m_TargetGain;
    return Step(x);
}

void OutputConditioner::Process(const float* in, float* out, int frames) {
    for (int n = 0; n < frames; n++)
        out[n] = Process(in[n]);
}

void OutputConditioner::ProcessHeld(float value, float* buffer, int frames) {
    int n = 0;
    while (n < frames && !Plain()) {
        buffer[n] = Process(value);
        n++;
    }
    if (n == frames)
        return;
    const double x = std::isfinite(value) ? double(value) : 0.0;
    // The index into the decay of the first sample: what Step would do with it.
    int k = 0;
    if (x != m_LastIn) {
        m_Start = flushed(x - m_LastIn + m_Decay[1] * (m_Start * m_Decay[m_Held]));
        m_LastIn = x;
    } else if ((k = m_Held + 1) == Stretch) {
        m_Start = flushed(m_Start * m_Decay[Stretch]);
        k = 0;
    }
    // Stretch by stretch, each a constant times the tabled decay.
    for (;;) {
        const int count = std::min(frames - n, Stretch - k);
        const float gained = float(m_Gain * m_Start);
        float* __restrict out = buffer + n;
        const float* decay = m_DecayOut + k;
        // The decay only shrinks the value: once within the knee, the limit changes nothing.
        if (std::fabs(gained * decay[0]) <= float(Knee)) {
            for (int i = 0; i < count; i++)
                out[i] = gained * decay[i];
        } else {
            for (int i = 0; i < count; i++)
                out[i] = Limit(gained * decay[i]);
        }
        m_Held = k + count - 1;
        n += count;
        if (n == frames)
            return;
        m_Start = flushed(m_Start * m_Decay[Stretch]);
        k = 0;
    }
}

// Inlined into both loops over the runs, so that the state stays in registers.
__attribute__((always_inline)) inline void
OutputConditioner::PlainRun(float value, float* out, int run, PlainState& s) const {
    const double x = std::isfinite(value) ? double(value) : 0.0;
    int k;
    if (x != s.LastIn) {
        s.Start = flushed(x - s.LastIn + m_Decay[1] * (s.Start * m_Decay[s.Held]));
        s.LastIn = x;
        k = 0;
    } else if ((k = s.Held + 1) == Stretch) {
        s.Start = flushed(s.Start * m_Decay[Stretch]);
        k = 0;
    }
    for (int i = 0;;) {
        const int count = std::min(run - i, Stretch - k);
        const float gained = float(m_Gain * s.Start);
        const float* __restrict d = m_DecayOut + k;
        float* __restrict o = out + i;
        if (std::fabs(gained * d[0]) <= float(Knee)) {
            for (int j = 0; j < count; j++)
                o[j] = gained * d[j];
        } else {
            for (int j = 0; j < count; j++)
                o[j] = Limit(gained * d[j]);
        }
        s.Held = k + count - 1;
        i += count;
        if (i == run)
            return;
        s.Start = flushed(s.Start * m_Decay[Stretch]);
        k = 0;
    }
}

WideWhereAvailable void OutputConditioner::ProcessRuns(float* buffer, int frames, int first,
                                                       int period) {
    int n = 0;
    int run = first;
    // Runs with a fade or a gain ramp under way, as ProcessHeld does them.
    for (; n < frames && !Plain(); n += run, run = period) {
        run = std::min(run, frames - n);
        ProcessHeld(buffer[n], buffer + n, run);
    }
    // Then run by run with the state in locals, kept in registers across the stores.
    PlainState s{m_Start, m_LastIn, m_Held};
    for (; n < frames; n += run, run = period) {
        run = std::min(run, frames - n);
        PlainRun(buffer[n], buffer + n, run, s);
    }
    m_Start = s.Start;
    m_LastIn = s.LastIn;
    m_Held = s.Held;
}

WideWhereAvailable void OutputConditioner::ProcessStretches(const float* values, int stride,
                                                            const int* start, int count,
                                                            float* buffer) {
    int i = 0;
    for (; i < count && !Plain(); i++)
        if (start[i + 1] > start[i])
            ProcessHeld(values[i * stride], buffer + start[i], start[i + 1] - start[i]);
    PlainState s{m_Start, m_LastIn, m_Held};
    for (; i < count; i++)
        if (start[i + 1] > start[i])
            PlainRun(values[i * stride], buffer + start[i], start[i + 1] - start[i], s);
    m_Start = s.Start;
    m_LastIn = s.LastIn;
    m_Held = s.Held;
}

double GainFactor(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}
