// What a listener hears of one module output: its offset removed by a DC-blocking high-pass far
// below the audible range, the monitor gain applied, and the result kept within full scale.
// Raw module outputs sit at an offset and are often pinned near -1 or +1; on a speaker that is a
// thump and a faint buzz. The filter runs in the audio callback: no allocation, no branches that
// depend on anything but the sample.
#pragma once

namespace host {

class MonitorFilter {
public:
    // The corner frequency: a first-order high-pass here loses 0.3 dB at 20 Hz and settles a
    // jump in the offset within about 0.1 s.
    static constexpr double CornerHz = 5.0;

    // gain is a linear factor.
    MonitorFilter(int rate, double gain);

    // One sample in, one out, in order; never outside -1 .. 1. A sample that is not a finite
    // number counts as 0, so a module that emits one cannot leave the filter stuck.
    float Process(float in);
    void Process(const float* in, float* out, int frames) {
        for (int n = 0; n < frames; n++)
            out[n] = Process(in[n]);
    }

private:
    double m_Pole;
    double m_Gain;
    double m_LastIn = 0;
    double m_LastOut = 0;
};

// Decibels to a linear factor.
double GainFactor(double decibels);

} // namespace host
