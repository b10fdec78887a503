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
    // Adds one block of each of several outputs, each as Add would: the same figures, bit for
    // bit, with the outputs' sums taken side by side, so that none waits for another's.
    static void AddEach(OutputStats* stats, const float* const* samples, int outputs, int frames);
    // e.g. "peak 0.5 rms 0.353553 distinct 2"
    std::string Summary() const;

    double Peak() const { return m_Peak; }
    double Rms() const;

private:
    // Sorts the values collected since the last merge into the distinct ones.
    void Merge() const;
    // The peak and the sum of squares of a block of Group outputs at once, then each one's
    // distinct values.
    template <int Group>
    static void AddFigures(OutputStats* stats, const float* const* samples, int frames);
    // The distinct values of a block, and its length.
    void Collect(const float* samples, int frames);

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
    std::uint32_t m_LastRaw = 0; // its bits as met, before -0 and NaNs were made one value
    bool m_HasLast = false;
};

} // namespace host
