// Per-output figures of a render: peak, RMS and the number of distinct sample values.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace host {

class OutputStats {
public:
    // Counting stops here: a noisy output would otherwise keep every sample in memory.
    static constexpr size_t MaxDistinct = 1 << 20;

    void Add(const float* samples, int frames);
    // e.g. "peak 0.5 rms 0.353553 distinct 2"
    std::string Summary() const;

    double Peak() const { return m_Peak; }
    double Rms() const;

private:
    double m_Peak = 0;
    double m_SumSquares = 0;
    std::uint64_t m_Count = 0;
    std::unordered_set<std::uint32_t> m_Distinct;
    bool m_Saturated = false;
};

} // namespace host
