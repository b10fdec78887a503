// The figures render prints per output: the distinct values are counted as values (0 and -0 as
// one, every NaN as one), however often and wherever they repeat, up to the limit and no further.
#include "OutputStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

float FromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Fed in blocks of an awkward size, as render's last block is.
host::OutputStats Fed(const std::vector<float>& samples, int block = 37) {
    host::OutputStats stats;
    for (size_t at = 0; at < samples.size(); at += size_t(block))
        stats.Add(samples.data() + at, int(std::min(samples.size() - at, size_t(block))));
    return stats;
}

std::string Distinct(const host::OutputStats& stats) {
    const std::string s = stats.Summary();
    return s.substr(s.find("distinct ") + 9);
}

TEST(OutputStats, CountsValuesOnceHoweverTheyRepeat) {
    const float nan1 = FromBits(0x7fc00001), nan2 = FromBits(0xffc00002);
    struct Case {
        const char* what;
        std::vector<float> samples;
        const char* distinct;
    } cases[] = {
        {"nothing", {}, "0"},
        {"a held value", std::vector<float>(500, 0.25f), "1"},
        {"zero of either sign", {0.0f, -0.0f, 0.0f, -0.0f}, "1"},
        {"NaNs of any payload", {nan1, nan2, nan1, 1.0f, nan2}, "2"},
        {"values coming back", {1.0f, 2.0f, 1.0f, 2.0f, 3.0f, 1.0f}, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Distinct(Fed(c.samples)), c.distinct) << c.what;
}

// Far more values than are kept between merges, each met again long after it was first met.
TEST(OutputStats, CountsValuesMetAgainLongAfter) {
    std::vector<float> samples;
    for (int round = 0; round < 3; round++)
        for (std::uint32_t i = 0; i < 200'000; i++)
            samples.push_back(FromBits(0x3f800000u + (i * 7919u) % 200'000u));
    EXPECT_EQ(Distinct(Fed(samples, 256)), "200000");
}

TEST(OutputStats, StopsCountingJustPastTheLimit) {
    for (const size_t count :
         {host::OutputStats::MaxDistinct, host::OutputStats::MaxDistinct + 1}) {
        std::vector<float> samples;
        for (std::uint32_t i = 0; i < count; i++)
            samples.push_back(FromBits(0x3f800000u + i));
        const std::string expected =
            count > host::OutputStats::MaxDistinct
                ? "more than " + std::to_string(host::OutputStats::MaxDistinct)
                : std::to_string(count);
        EXPECT_EQ(Distinct(Fed(samples, 4096)), expected) << count << " values";
    }
}

TEST(OutputStats, PeakAndRmsPassOverNaN) {
    const host::OutputStats stats =
        Fed({0.5f, std::numeric_limits<float>::quiet_NaN(), -0.75f, 0.25f}, 3);
    EXPECT_EQ(stats.Peak(), 0.75);
    EXPECT_TRUE(std::isnan(stats.Rms()));
}

} // namespace
