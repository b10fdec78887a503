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

namespace {
// Values, not bit patterns: -0 equals 0, and every NaN counts as one value.
inline float Normal(float v) {
    if (v == 0.0f)
        v = 0.0f;
    if (std::isnan(v))
        v = std::nanf("");
    return v;
}

// Ascending, by three passes over 11 bits each, least significant first: a batch of pending
// values costs a few passes over it, where a comparison sort costs some sixteen.
void SortBits(std::vector<std::uint32_t>& values) {
    constexpr int Digit = 11, Buckets = 1 << Digit;
    if (values.size() < 1024) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<std::uint32_t> other(values.size());
    for (int shift = 0; shift < 32; shift += Digit) {
        size_t start[Buckets] = {};
        for (const std::uint32_t v : values)
            start[(v >> shift) & (Buckets - 1)]++;
        size_t at = 0;
        for (size_t& s : start) {
            const size_t count = s;
            s = at;
            at += count;
        }
        for (const std::uint32_t v : values)
            other[start[(v >> shift) & (Buckets - 1)]++] = v;
        values.swap(other);
    }
}

std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
} // namespace

// The figures need no normal values: -0 has the magnitude and the square of 0, and a NaN is
// no peak (as std::fmax keeps the peak against one, without its call per sample). A NaN makes
// the sum one, whose sign and payload are then made those a NaN of the normal values gives.
template <int Group>
void OutputStats::AddFigures(OutputStats* stats, const float* const* samples, int frames) {
    double peak[Group], sum[Group];
    for (int j = 0; j < Group; j++) {
        peak[j] = stats[j].m_Peak;
        sum[j] = stats[j].m_SumSquares;
    }
    for (int n = 0; n < frames; n++)
        for (int j = 0; j < Group; j++) {
            const double v = samples[j][n];
            const double magnitude = std::fabs(v);
            peak[j] = magnitude > peak[j] ? magnitude : peak[j];
            sum[j] += v * v;
        }
    for (int j = 0; j < Group; j++) {
        stats[j].m_Peak = peak[j];
        stats[j].m_SumSquares = std::isnan(sum[j]) ? static_cast<double>(std::nanf("")) : sum[j];
        stats[j].Collect(samples[j], frames);
    }
}

void OutputStats::Add(const float* samples, int frames) {
    AddFigures<1>(this, &samples, frames);
}

void OutputStats::AddEach(OutputStats* stats, const float* const* samples, int outputs,
                          int frames) {
    // Four at a time: each sum is a chain of additions in order, and four chains keep the
    // processor busy where one would leave it waiting for every addition.
    constexpr int Group = 4;
    int c = 0;
    for (; c + Group <= outputs; c += Group)
        AddFigures<Group>(stats + c, samples + c, frames);
    for (; c < outputs; c++)
        stats[c].Add(samples[c], frames);
}

void OutputStats::Collect(const float* samples, int frames) {
    m_Count += static_cast<std::uint64_t>(frames);
    if (m_Saturated)
        return;
    for (int n = 0; n < frames; n++) {
        // The same bits are the same value, and outputs mostly hold a value for many samples.
        const std::uint32_t raw = Bits(samples[n]);
        if (raw == m_LastRaw && m_HasLast)
            continue;
        m_LastRaw = raw;
        const std::uint32_t bits = Bits(Normal(samples[n]));
        // A repeat of the last value is already collected.
        if (bits == m_LastBits && m_HasLast)
            continue;
        m_Pending.push_back(bits);
        m_LastBits = bits;
        m_HasLast = true;
        if (m_Pending.size() >= PendingLimit) {
            Merge();
            if (m_Saturated)
                return;
        }
    }
}

void OutputStats::Merge() const {
    if (m_Saturated || m_Pending.empty())
        return;
    SortBits(m_Pending);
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
