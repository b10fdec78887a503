#include "OutputStats.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace host {

void OutputStats::Add(const float* samples, int frames) {
    for (int n = 0; n < frames; n++) {
        float v = samples[n];
        // Values, not bit patterns: -0 equals 0, and every NaN counts as one value.
        if (v == 0.0f)
            v = 0.0f;
        if (std::isnan(v))
            v = std::nanf("");
        m_Peak = std::fmax(m_Peak, std::fabs(static_cast<double>(v)));
        m_SumSquares += static_cast<double>(v) * v;
        if (!m_Saturated) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            m_Distinct.insert(bits);
            m_Saturated = m_Distinct.size() > MaxDistinct;
        }
    }
    m_Count += static_cast<std::uint64_t>(frames);
}

double OutputStats::Rms() const {
    return m_Count ? std::sqrt(m_SumSquares / static_cast<double>(m_Count)) : 0.0;
}

std::string OutputStats::Summary() const {
    std::ostringstream s;
    s << "peak " << m_Peak << " rms " << Rms() << " distinct ";
    if (m_Saturated)
        s << "more than " << MaxDistinct;
    else
        s << m_Distinct.size();
    return s.str();
}

} // namespace host
