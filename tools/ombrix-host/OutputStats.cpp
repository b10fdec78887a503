#include "OutputStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>

namespace host {

namespace {
// Values collected before they are merged: a few hundred kilobytes per output.
constexpr size_t PendingLimit = 1 << 16;
} // namespace

void OutputStats::Add(const float* samples, int frames) {
    for (int n = 0; n < frames; n++) {
        float v = samples[n];
        // Values, not bit patterns: -0 equals 0, and every NaN counts as one value.
        if (v == 0.0f)
            v = 0.0f;
        if (std::isnan(v))
            v = std::nanf("");
        // As std::fmax, which keeps the peak against a NaN, without its call per sample.
        const double magnitude = std::fabs(static_cast<double>(v));
        if (magnitude > m_Peak)
            m_Peak = magnitude;
        m_SumSquares += static_cast<double>(v) * v;
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // A repeat of the last value is already collected.
        if (!m_Saturated && (bits != m_LastBits || !m_HasLast)) {
            m_Pending.push_back(bits);
            m_LastBits = bits;
            m_HasLast = true;
            if (m_Pending.size() >= PendingLimit)
                Merge();
        }
    }
    m_Count += static_cast<std::uint64_t>(frames);
}

void OutputStats::Merge() const {
    if (m_Saturated || m_Pending.empty())
        return;
    std::sort(m_Pending.begin(), m_Pending.end());
    m_Pending.erase(std::unique(m_Pending.begin(), m_Pending.end()), m_Pending.end());
    std::vector<std::uint32_t> merged;
    merged.reserve(m_Distinct.size() + m_Pending.size());
    std::set_union(m_Distinct.begin(), m_Distinct.end(), m_Pending.begin(), m_Pending.end(),
                   std::back_inserter(merged));
    m_Distinct.swap(merged);
    m_Pending.clear();
    // Beyond the limit the count is no longer kept, nor the values.
    if (m_Distinct.size() > MaxDistinct) {
        m_Saturated = true;
        std::vector<std::uint32_t>().swap(m_Distinct);
        std::vector<std::uint32_t>().swap(m_Pending);
    }
}

double OutputStats::Rms() const {
    return m_Count ? std::sqrt(m_SumSquares / static_cast<double>(m_Count)) : 0.0;
}

std::string OutputStats::Summary() const {
    Merge();
    std::ostringstream s;
    s << "peak " << m_Peak << " rms " << Rms() << " distinct ";
    if (m_Saturated)
        s << "more than " << MaxDistinct;
    else
        s << m_Distinct.size();
    return s.str();
}

} // namespace host
