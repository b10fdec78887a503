#include "MonitorFilter.h"

#include <cmath>

namespace host {

namespace {
constexpr double TwoPi = 6.283185307179586476925286766559;
// Below this the decaying output is flushed to zero before it turns into slow denormals.
constexpr double Tiny = 1e-30;
} // namespace

MonitorFilter::MonitorFilter(int rate, double gain)
    : m_Pole(std::exp(-TwoPi * CornerHz / rate)), m_Gain(gain) {}

float MonitorFilter::Process(float in) {
    const double x = std::isfinite(in) ? static_cast<double>(in) : 0.0;
    double y = x - m_LastIn + m_Pole * m_LastOut;
    if (std::fabs(y) < Tiny)
        y = 0;
    m_LastIn = x;
    m_LastOut = y;
    const double out = y * m_Gain;
    return static_cast<float>(out > 1.0 ? 1.0 : out < -1.0 ? -1.0 : out);
}

double GainFactor(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

} // namespace host
