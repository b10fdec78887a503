// The sine generator's own approximation must give the float of std::sin bit for bit: checked on
// the arguments the generator makes, on any argument, at the edges of its reduction, next to
// values halfway between two floats (where it leaves the result to std::sin) and outside its
// domain; and the approximation against its stated error bound.
#include "Sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;
const long double Pi = 3.141592653589793238462643383279502884L;

std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Counts the arguments and reports the first few whose float differs.
class Agreement {
public:
    void Check(double z) {
        ++m_Cases;
        const float fast = host::FloatSine(z);
        const float reference = static_cast<float>(std::sin(z));
        if (Bits(fast) != Bits(reference) && ++m_Differ <= 5)
            ADD_FAILURE() << "sin(" << std::hexfloat << z << ") gives " << reference
                          << ", FloatSine " << fast;
    }
    long Cases() const { return m_Cases; }
    long Differ() const { return m_Differ; }

private:
    long m_Cases = 0;
    long m_Differ = 0;
};

// As the generator makes them: 2 pi times the fractional part of frame times hz / rate.
TEST(FloatSine, GivesTheFloatOfStdSinForTheGeneratorsArguments) {
    Agreement agreement;
    for (const int rate : {44100, 48000, 96000})
        for (const double hz : {440.0, 550.0, 97.1, 1234.0, 3.3, 0.5, 11025.0, 22050.0}) {
            const double step = hz / rate;
            for (std::uint64_t frame = 0; frame < 200'000; frame++) {
                const double x = static_cast<double>(frame) * step;
                agreement.Check(TwoPi * (x - std::trunc(x)));
            }
        }
    EXPECT_EQ(agreement.Differ(), 0) << "of " << agreement.Cases();
}

// Any argument of the domain, the ends of every step of the table (z = (k +- 1/2) pi / 128, where
// the reduced argument is largest), the domain's own ends and where the sine is tiny; and
// arguments outside it, which go to std::sin.
TEST(FloatSine, GivesTheFloatOfStdSinEverywhereAndAtItsEdges) {
    Agreement agreement;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> any(0.0, TwoPi);
    for (int i = 0; i < 2'000'000; i++)
        agreement.Check(any(rng));
    for (int k = 0; k <= 256; k++)
        for (const double half : {-0.5, 0.5}) {
            double z = static_cast<double>((k + half) * Pi / 128);
            for (int i = 0; i < 20; i++)
                z = std::nextafter(z, 0.0);
            for (int i = 0; i < 40; i++, z = std::nextafter(z, 10.0))
                if (z >= 0 && z <= TwoPi)
                    agreement.Check(z);
        }
    const double pi = static_cast<double>(Pi);
    for (const double z :
         {0.0, 1e-300, 4.9e-324, 1e-8, pi, std::nextafter(pi, 0.0), std::nextafter(pi, 4.0), TwoPi,
          std::nextafter(TwoPi, 0.0), std::nextafter(TwoPi, 7.0), -0.0, -1e-3, 7.0, 1e6, -1e300,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        agreement.Check(z);
    EXPECT_EQ(agreement.Differ(), 0) << "of " << agreement.Cases();
}

// FloatSine decides alone where the interval of 2^-48 around its approximation rounds to one
// float. Arguments whose sine lies up to 2^-45.5 from a value halfway between two floats, on
// both sides, in all four quarters of the turn: inside, at the edges of and beyond the interval,
// where an error bound that was too small would show as a wrong float.
TEST(FloatSine, GivesTheFloatOfStdSinNextToValuesHalfwayBetweenFloats) {
    Agreement agreement;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> value(1e-3f, 1.0f);
    for (int i = 0; i < 3000; i++) {
        const float f = value(rng);
        const long double halfway = (static_cast<long double>(f) + std::nextafter(f, 2.0f)) / 2;
        const long double a = std::asin(halfway);
        for (const long double z0 : {a, Pi - a, Pi + a, 2 * Pi - a}) {
            double z = static_cast<double>(z0);
            for (int j = 0; j < 80; j++)
                z = std::nextafter(z, 0.0);
            for (int j = 0; j < 160; j++, z = std::nextafter(z, 10.0))
                if (z <= TwoPi)
                    agreement.Check(z);
        }
    }
    EXPECT_GT(agreement.Cases(), 1'900'000);
    EXPECT_EQ(agreement.Differ(), 0) << "of " << agreement.Cases();
}

TEST(SineApproximation, StaysWithinItsErrorBound) {
    std::vector<double> zs;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> any(0.0, TwoPi);
    for (int i = 0; i < 500'000; i++)
        zs.push_back(any(rng));
    for (int k = 0; k <= 256; k++)
        for (const double f : {-0.5, -0.4999999, -0.25, 0.0, 0.25, 0.4999999, 0.5}) {
            const double z = static_cast<double>((k + f) * Pi / 128);
            if (z >= 0 && z <= TwoPi)
                zs.push_back(z);
        }
    zs.push_back(TwoPi);
    zs.push_back(0.0);
    double worst = 0.0;
    for (const double z : zs) {
        const long double exact = std::sin(static_cast<long double>(z));
        const double error = static_cast<double>(std::fabs(host::SineApproximation(z) - exact));
        worst = std::max(worst, error);
        ASSERT_LE(error, host::SineApproximationBound()) << std::hexfloat << "sin " << z;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_absolute_error", text);
}

} // namespace
