#include "Sine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace host {

namespace {

constexpr int Steps = 256; // a turn in steps of pi / 128

// sin and cos of k pi / 128, from long double and rounded to double: within 2^-54 (1 + 2^-10)
// of the exact values.
class SineTable {
public:
    SineTable() {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int k = 0; k < Steps; k++) {
            const long double a = static_cast<long double>(k) * pi / (Steps / 2);
            m_Sin[k] = static_cast<double>(std::sin(a));
            m_Cos[k] = static_cast<double>(std::cos(a));
        }
    }
    double Sin(int k) const { return m_Sin[k]; }
    double Cos(int k) const { return m_Cos[k]; }

private:
    double m_Sin[Steps];
    double m_Cos[Steps];
};

const SineTable g_Table;

constexpr double StepsPerRadian = 0x1.45f306dc9c883p+5; // 128 / pi
// pi / 128 in two parts: the first with 44 significant bits, so that k times it is exact for
// k <= 256, the second the rest, rounded.
constexpr double StepHigh = 0x1.921fb54442c00p-6;
constexpr double StepLow = 0x1.18469898cc517p-50;

// How far FloatSine's approximation a can lie from std::sin(z). z = k pi / 128 + b, k the whole
// number nearest z 128 / pi (within one rounding) and |b| <= pi / 256 (1 + 2^-50): z - k
// StepHigh is exact (k StepHigh is, and lies within a factor of two of z), and the rest of the
// reduction errs by 2^-58 at most. sin z = S cos b + C sin b, S and C from the table (2^-54 (1 +
// 2^-10) each), cos b - 1 by its Taylor terms up to b^6 (the next below 2^-67), sin b up to b^5
// (the next below 2^-56.7), evaluated with roundings of at most 2^-53 |sin b| <= 2^-59.3 and
// less for cos b - 1; the products and the sum of the two small terms add 2^-59.3 twice, the
// final addition to S half an ulp of the result, 2^-54. In all below 2^-52.6. std::sin itself
// lies within one ulp of sin z, 2^-53 here; rounding a -+ the slack adds 2^-54 each: the float
// of std::sin(z) lies between the floats of a -+ 2^-51.4, and 2^-48 leaves a margin of ten.
constexpr double ApproximationBound = 0x1.5p-53; // 2^-52.6
constexpr double Slack = 0x1p-48;
constexpr double TwoPi = 6.283185307179586476925286766559; // below 2 pi, as a double

inline double Approximation(double z) {
    // Adding 1.5 2^52 rounds to a whole number, to nearest; the difference is exact.
    constexpr double Shifter = 0x1.8p52;
    const double k = (z * StepsPerRadian + Shifter) - Shifter;
    const double b = (z - k * StepHigh) - k * StepLow;
    const double b2 = b * b;
    const double sin_b = b + b * b2 * (-1.0 / 6 + b2 * (1.0 / 120));
    const double cos_b1 = b2 * (-0.5 + b2 * (1.0 / 24 + b2 * (-1.0 / 720)));
    // k is 0..256, and 256 steps are a whole turn.
    const int i = static_cast<int>(k) & (Steps - 1);
    const double s = g_Table.Sin(i);
    return s + (s * cos_b1 + g_Table.Cos(i) * sin_b);
}

inline float FromApproximation(double z) {
    if (z >= 0.0 && z <= TwoPi) {
        const double a = Approximation(z);
        const float low = static_cast<float>(a - Slack);
        if (low == static_cast<float>(a + Slack))
            return low;
    }
    return static_cast<float>(std::sin(z));
}

} // namespace

double SineApproximation(double z) {
    return Approximation(z);
}

double SineApproximationBound() {
    return ApproximationBound;
}

float FloatSine(double z) {
    return FromApproximation(z);
}

void FloatSines(const double* z, float* out, int count) {
    for (int n = 0; n < count; n++)
        out[n] = FromApproximation(z[n]);
}

} // namespace host
