/*
 * Checks what squash returns and what it reports when a result is not a number or lies outside -1
 * to 1. The expected values agree with 1 - 2 / (1 + p), where p is steepness raised to threshold -
 * activity. Table tests pass their cases through quiet_squash to expect_result. The reporter tests
 * install record_report, which appends to the shared g_Reported, and must pass a null pointer
 * afterwards, because the reporter outlasts the test that set it.
 */
#include "engine/neural_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace {

struct SquashCase {
    const char* what;
    float activity;
    float threshold;
    float steepness;
    float expected; // NaN: not a number expected
};

// Keeps the diagnostic lines of out-of-range results away from the test log.
float quiet_squash(float activity, float threshold, float steepness) {
    // Google Test allows one stdout capture at a time, so this must not be called while another is
    // open.
    testing::internal::CaptureStdout();
    const float result = squash(activity, threshold, steepness);
    testing::internal::GetCapturedStdout();
    return result;
}

void expect_result(const SquashCase& c, float result) {
    // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right answer. The other
    // branch compares floats exactly, without tolerance.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(result)) << c.what << ": got " << result;
    else
        EXPECT_EQ(result, c.expected) << c.what;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Squash, WithZeroSteepnessIsAStepThatFailsOnFractionalExcess) {
    // With steepness 0, p is 0 below the threshold, 0^0 = 1 at it and infinite above it, which
    // gives -1, 0 and 1. Fractional excesses depart from that pattern and are expected to be NaN.
    const SquashCase cases[] = {
        {"activity below threshold", 0.0f, 1.0f, 0.0f, -1.0f},
        {"far below threshold", -1000.5f, 1.0f, 0.0f, -1.0f},
        {"activity at threshold", 1.0f, 1.0f, 0.0f, 0.0f},
        {"whole excess of 2", 3.0f, 1.0f, 0.0f, 1.0f},
        {"whole excess of 11", 12.0f, 1.0f, 0.0f, 1.0f},
        {"fractional excess of 1.5", 2.5f, 1.0f, 0.0f, NaN},
        {"fractional excess of 0.25", 1.25f, 1.0f, 0.0f, NaN},
        // In float arithmetic 0.5 - 1e8 rounds to the whole -1e8 and would give 1.
        {"excess fractional only at double precision", 1e8f, 0.5f, 0.0f, NaN},
        {"negative zero steepness below threshold", 0.0f, 1.0f, -0.0f, -1.0f},
    };
    for (const SquashCase& c : cases)
        expect_result(c, quiet_squash(c.activity, c.threshold, c.steepness));
}

TEST(Squash, IsZeroWhenActivityEqualsThresholdForAnySteepness) {
    const float steepnesses[] = {0.0f, 0.001f, 0.00390625f, 0.5f, 0.99609375f, 1.0f, 2.0f, -0.5f};
    const float levels[] = {-3.25f, 0.0f, 1.0f, 6.1f};
    for (float s : steepnesses)
        for (float level : levels)
            EXPECT_EQ(quiet_squash(level, level, s), 0.0f) << "steepness " << s << " at " << level;
}

TEST(Squash, FollowsTheTanhCurveForSteepnessBetweenZeroAndOne) {
    const float steepnesses[] = {0.001f, 0.1f, 0.5f, 0.99609375f};
    const float offsets[] = {-3.0f, -1.0f, -0.3f, 0.25f, 0.5f, 2.0f, 7.5f};
    for (float s : steepnesses)
        for (float d : offsets) {
            const float threshold = 1.5f;
            // The same curve in another form: for steepness 0.5 and d = 2, p is 0.5^-2 = 4 and 1 -
            // 2/5 = 0.6, which is also tanh(2 * 0.6931 / 2). The tolerance covers the rounding of
            // threshold + d to float.
            const double expected = std::tanh(d * -std::log(static_cast<double>(s)) / 2);
            EXPECT_NEAR(squash(threshold + d, threshold, s), expected, 1e-6)
                << "steepness " << s << ", activity - threshold " << d;
        }
}

TEST(Squash, StaysDefinedForExcessesBeyondSixtyFourBitIntegers) {
    // 2^63 is one more than the largest signed 64-bit integer, and 3e38 + 3e38 exceeds the largest
    // float, about 3.4e38.
    const SquashCase cases[] = {
        {"excess of exactly 2^63", 9223372036854775808.0f, 0.0f, 0.5f, 1.0f},
        {"shortfall of 2^64", 0.0f, 18446744073709551616.0f, 0.5f, -1.0f},
        {"largest floats apart", -3e38f, 3e38f, 0.5f, -1.0f},
        {"infinite activity", std::numeric_limits<float>::infinity(), 1.0f, 0.5f, 1.0f},
        {"not a number activity", NaN, 1.0f, 0.5f, NaN},
    };
    for (const SquashCase& c : cases)
        expect_result(c, quiet_squash(c.activity, c.threshold, c.steepness));
}

TEST(Squash, WithNegativeSteepnessLeavesTheUnitRange) {
    // For a difference of 1, p is -2 or -0.5, so the results are 1 - 2/-1 = 3 and 1 - 2/0.5 = -3.
    // A difference of 2 gives p = 4 and 0.6, while a negative base to the power 1.5 has no real
    // value.
    const SquashCase cases[] = {
        {"odd whole power of -2", 0.0f, 1.0f, -2.0f, 3.0f},
        {"odd whole power of -0.5", 0.0f, 1.0f, -0.5f, -3.0f},
        {"even whole power of -2", 0.0f, 2.0f, -2.0f, 0.6f},
        {"fractional power", 0.0f, 1.5f, -0.5f, NaN},
    };
    for (const SquashCase& c : cases)
        expect_result(c, quiet_squash(c.activity, c.threshold, c.steepness));
}

struct DiagnosticCase {
    const char* what;
    float activity;
    float threshold;
    float steepness;
    const char* text;
};

TEST(Squash, ReportsAResultOutsideTheUnitRangeOnStandardOutput) {
    const DiagnosticCase cases[] = {
        {"above 1", 0.0f, 1.0f, -2.0f,
         "Error, output =3\nActivity =0\nSteepness =-2\nThreshold =1\n\n"},
        {"below -1", 0.25f, 1.25f, -0.5f,
         "Error, output =-3\nActivity =0.25\nSteepness =-0.5\nThreshold =1.25\n\n"},
        {"infinite", 0.0f, 1.0f, -1.0f,
         "Error, output =-inf\nActivity =0\nSteepness =-1\nThreshold =1\n\n"},
        {"not a number", 2.5f, 1.0f, 0.0f,
         "Error, output =nan\nActivity =2.5\nSteepness =0\nThreshold =1\n\n"},
        {"within range", 0.0f, 1.0f, 0.001f, ""},
        {"exactly -1", 0.0f, 1.0f, 0.0f, ""},
    };
    for (const DiagnosticCase& c : cases) {
        testing::internal::CaptureStdout();
        squash(c.activity, c.threshold, c.steepness);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.what;
    }
}

std::string g_Reported;
// Puts no separator between reports, so two in a row run together. std::to_string gives six
// decimals.
void record_report(float result, float activity, float threshold, float steepness) {
    g_Reported += std::to_string(result) + " " + std::to_string(activity) + " " +
                  std::to_string(threshold) + " " + std::to_string(steepness);
}

TEST(SquashReport, an_installed_reporter_takes_the_place_of_the_printed_lines_until_reset) {
    set_squash_reporter(record_report);
    testing::internal::CaptureStdout();
    squash(2.5f, 1.0f, 0.0f);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Has to come before the second capture, or the next report would go to record_report instead
    // of standard output.
    set_squash_reporter(nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g_Reported, "nan 2.500000 1.000000 0.000000");
    testing::internal::CaptureStdout();
    squash(2.5f, 1.0f, 0.0f);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

TEST(SquashReport, nothing_is_reported_on_a_thread_while_reports_are_muted_there) {
    set_squash_reporter(record_report);
    g_Reported.clear();
    {
        // Needs a name: an unnamed temporary would end, and lift the mute, at the semicolon.
        const squash_reports_muted quiet;
        squash(2.5f, 1.0f, 0.0f);
        // Another thread, say the one that plays, still reports.
        std::thread([] { squash(2.5f, 1.0f, 0.0f); }).join();
    }
    // One report, from the other thread. The join orders its unlocked write to g_Reported before
    // this read.
    EXPECT_EQ(g_Reported, "nan 2.500000 1.000000 0.000000");
    squash(2.5f, 1.0f, 0.0f);
    set_squash_reporter(nullptr);
    EXPECT_EQ(g_Reported, "nan 2.500000 1.000000 0.000000nan 2.500000 1.000000 0.000000");
}

} // namespace
