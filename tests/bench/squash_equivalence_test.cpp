// squash's fractional path is computed in double arithmetic; it must give the same float as the
// long double formula it stands for, on every argument. Checked here on millions of random
// arguments, as genomes decode them and far beyond, and on arguments whose result lies close to a
// rounding boundary, where the two powers could round apart.
#include "engine/neural_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// The formula for a fractional excess and a positive steepness: p = 2^(e log2 s) at long double
// precision, rounded to double, u = 1 - 1 / (p + 1) rounded to float, result 2u - 1.
double reference_power(float steepness, double e) {
    return static_cast<double>(
        std::exp2(static_cast<long double>(e) * std::log2(static_cast<long double>(steepness))));
}

float from_power(double p) {
    const float u = static_cast<float>(1.0 - 1.0 / (p + 1.0));
    return 2.0f * u - 1.0f;
}

float reference_squash(float activity, float threshold, float steepness) {
    const double e = static_cast<double>(threshold) - static_cast<double>(activity);
    return from_power(reference_power(steepness, e));
}

bool fractional(float activity, float threshold) {
    const double e = static_cast<double>(threshold) - static_cast<double>(activity);
    return std::isfinite(e) && e != std::trunc(e);
}

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct Args {
    float activity, threshold, steepness;
};

// Counts agreeing cases and reports the first few that differ, with their bits.
class Agreement {
public:
    void check(const Args& a) {
        ASSERT_TRUE(fractional(a.activity, a.threshold));
        ++cases_;
        const float fast = squash(a.activity, a.threshold, a.steepness);
        const float reference = reference_squash(a.activity, a.threshold, a.steepness);
        if (bits(fast) != bits(reference)) {
            ++differ_;
            if (differ_ <= 5)
                ADD_FAILURE() << "squash(" << a.activity << ", " << a.threshold << ", "
                              << a.steepness << ") gives " << fast << " (bits " << std::hex
                              << bits(fast) << "), the formula " << reference << " (bits "
                              << bits(reference) << ")";
        }
    }
    long cases() const { return cases_; }
    long differ() const { return differ_; }

private:
    long cases_ = 0;
    long differ_ = 0;
};

// Values as a decoded genome and three weighted neuron outputs give them.
Args decoded(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Args a;
    a.threshold = static_cast<float>(1.0 + double(rng() % 256) * double(0.02f));
    a.steepness = float(1 + rng() % 255) * 0.00390625f;
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
        sum += double(float(rng() % 256) * 0.03125f - 4.0f) * double(value(rng));
    a.activity = static_cast<float>(sum);
    return a;
}

// Any float magnitude the range diagnostic does not catch: steepnesses from 2^-40 to 2^6
// (steeper than any genome gives, and above 1, where the curve turns round), activities and
// thresholds from 2^-20 to 2^20 of either sign, network inputs being any signal at all.
float wide(std::mt19937& rng, int low, int high) {
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(low, high);
    return std::ldexp(mantissa(rng), exponent(rng));
}

Args wide_args(std::mt19937& rng) {
    const float sign = rng() % 2 ? 1.0f : -1.0f;
    return {sign * wide(rng, -20, 20), wide(rng, -20, 20), wide(rng, -40, 6)};
}

TEST(SquashFractionalPath, GivesTheFormulasFloatForAMillionDecodedArguments) {
    std::mt19937 rng(1);
    Agreement agreement;
    while (agreement.cases() < 1'000'000) {
        const Args a = decoded(rng);
        if (fractional(a.activity, a.threshold))
            agreement.check(a);
    }
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

TEST(SquashFractionalPath, GivesTheFormulasFloatForAMillionArgumentsOfAnyMagnitude) {
    std::mt19937 rng(2);
    Agreement agreement;
    while (agreement.cases() < 1'000'000) {
        const Args a = wide_args(rng);
        if (fractional(a.activity, a.threshold))
            agreement.check(a);
    }
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

// Every steepness a genome decodes to, k/256, and its two float neighbours, which are no k/256
// and must not be taken for one; 1 = 256/256 lies past the last of them.
TEST(SquashFractionalPath, GivesTheFormulasFloatAtEveryDecodedSteepnessAndItsNeighbours) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> activity(-12.0f, 12.0f);
    Agreement agreement;
    for (int k = 1; k <= 256; k++) {
        const float s = float(k) * 0.00390625f;
        for (const float steepness : {s, std::nextafter(s, 0.0f), std::nextafter(s, 2.0f)})
            for (int i = 0; i < 200; i++) {
                const Args a{activity(rng), 1.0f + float(rng() % 256) * 0.02f, steepness};
                if (fractional(a.activity, a.threshold))
                    agreement.check(a);
            }
    }
    EXPECT_GT(agreement.cases(), 150'000);
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

// Where the formula's u lies within 2^-40 of a value at which the result changes, two powers a
// few ulps apart can give different floats. Random search finds such arguments about once in
// twenty thousand.
TEST(SquashFractionalPath, GivesTheFormulasFloatNextToRoundingBoundaries) {
    std::mt19937 rng(3);
    constexpr double Near = 1.0 / (1LL << 40);
    Agreement agreement;
    long tried = 0;
    while (agreement.cases() < 200 && tried < 50'000'000) {
        ++tried;
        const Args a = tried % 2 ? decoded(rng) : wide_args(rng);
        if (!fractional(a.activity, a.threshold))
            continue;
        const double e = double(a.threshold) - double(a.activity);
        const double u = 1.0 - 1.0 / (reference_power(a.steepness, e) + 1.0);
        const float below = 2.0f * static_cast<float>(u - Near) - 1.0f;
        const float above = 2.0f * static_cast<float>(u + Near) - 1.0f;
        if (below != above)
            agreement.check(a);
    }
    EXPECT_EQ(agreement.cases(), 200) << "boundary cases found in " << tried << " tries";
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

// squash decides alone where the interval around its u rounds to one float: 2^-46 (LaneSlack)
// for a steepness of the table, with its own exponential, 2^-47 (UnitSlack) for any other, with
// std::exp2. Cases whose formula u lies within 2^-42 of a boundary but farther than 2^-48, around
// both intervals' edges, where an error bound that was too small would show as a wrong float.
TEST(SquashFractionalPath, GivesTheFormulasFloatAtTheEdgesOfItsInterval) {
    std::mt19937 rng(5);
    const double outer = std::ldexp(1.0, -42), inner = std::ldexp(1.0, -48);
    auto near = [](double u, double d) {
        return 2.0f * static_cast<float>(u - d) - 1.0f != 2.0f * static_cast<float>(u + d) - 1.0f;
    };
    Agreement agreement;
    long tried = 0;
    while (agreement.cases() < 100 && tried < 40'000'000) {
        ++tried;
        const Args a = tried % 2 ? decoded(rng) : wide_args(rng);
        if (!fractional(a.activity, a.threshold))
            continue;
        const double e = double(a.threshold) - double(a.activity);
        const double u = 1.0 - 1.0 / (reference_power(a.steepness, e) + 1.0);
        if (near(u, outer) && !near(u, inner))
            agreement.check(a);
    }
    EXPECT_EQ(agreement.cases(), 100) << "edge cases found in " << tried << " tries";
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

// The own exponential serves |e log2 s| up to 1000, std::exp2 beyond. With s = 1/256 (log2 s =
// -8) and threshold 1, activities around 1 -+ 125 put e log2 s on both sides of -1000 and 1000;
// steeper steepnesses of the table put the same activities inside, and steepnesses next to one of
// the table outside it.
TEST(SquashFractionalPath, GivesTheFormulasFloatAtTheEdgesOfTheExponentialsDomain) {
    Agreement agreement;
    const float s = 0.00390625f;
    for (const float centre : {-124.0f, 126.0f})
        for (int step = -40; step <= 40; step++) {
            float a = centre;
            for (int i = 0; i < std::abs(step); i++)
                a = std::nextafter(a, step < 0 ? -1e9f : 1e9f);
            if (fractional(a, 1.0f))
                for (const float steepness : {s, 2 * s, 255 * s, std::nextafter(s, 1.0f)})
                    agreement.check({a, 1.0f, steepness});
        }
    EXPECT_EQ(agreement.cases(), 2 * 80 * 4);
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

} // namespace
