// Per-output figures of a render: peak, RMS and the number of distinct sample values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Sorts the values collected since the last merge into the distinct ones.
    void Merge() const;

    double m_Peak = 0;
    double m_SumSquares = 0;
    std::uint64_t m_Count = 0;
    // Values as bits: those merged, ascending and each once, and those met since, in order.
    // Sorting a batch now and then costs far less than a hash lookup per new value.
    mutable std::vector<std::uint32_t> m_Distinct;
    mutable std::vector<std::uint32_t> m_Pending;
    mutable bool m_Saturated = false;
    // The value collected last: outputs mostly hold a value for many samples.
    std::uint32_t m_LastBits = 0;
    bool m_HasLast = false;
};

} // namespace host
