// The four lanes compute each neuron for four networks at once with an exponential of their own.
// They must give what the scalar path gives, bit for bit, and report what it reports in the same
// order: checked against squash and run() on random and extreme arguments, next to rounding
// boundaries at the edges of the interval the lanes decide alone, at the edges of the lanes'
// domain, and the exponential against its stated error bound.
#include "engine/neural_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct Args {
    float activity, threshold, steepness;
};

// Every report, with the network the lanes named before it.
struct Report {
    int net;
    float result, activity, threshold, steepness;
    bool operator==(const Report& o) const {
        return net == o.net && bits(result) == bits(o.result) &&
               bits(activity) == bits(o.activity) && bits(threshold) == bits(o.threshold) &&
               bits(steepness) == bits(o.steepness);
    }
};
std::vector<Report> g_Reports;
int g_Net = -1;
void record(float result, float activity, float threshold, float steepness) {
    g_Reports.push_back({g_Net, result, activity, threshold, steepness});
}
void name_net(void*, int net) {
    g_Net = net;
}

class Lanes : public testing::Test {
protected:
    void SetUp() override {
        set_squash_reporter(record);
        g_Reports.clear();
        g_Net = -1;
    }
    void TearDown() override { set_squash_reporter(nullptr); }
};

// Counts the four-lane calls and reports the first cases that differ from squash, with their
// reports.
class Agreement {
public:
    void check(const Args (&a)[4]) {
        float activity[4], threshold[4], steepness[4], lanes[4], scalar[4];
        for (int l = 0; l < 4; l++) {
            activity[l] = a[l].activity;
            threshold[l] = a[l].threshold;
            steepness[l] = a[l].steepness;
        }
        g_Reports.clear();
        squash_four(activity, threshold, steepness, lanes);
        const std::vector<Report> lane_reports = g_Reports;
        g_Reports.clear();
        for (int l = 0; l < 4; l++)
            scalar[l] = squash(activity[l], threshold[l], steepness[l]);
        cases_ += 4;
        for (int l = 0; l < 4; l++)
            if (bits(lanes[l]) != bits(scalar[l]) && ++differ_ <= 5)
                ADD_FAILURE() << "squash(" << activity[l] << ", " << threshold[l] << ", "
                              << steepness[l] << ") gives " << scalar[l] << " (bits " << std::hex
                              << bits(scalar[l]) << "), its lane " << lanes[l] << " (bits "
                              << bits(lanes[l]) << ")";
        if (!(lane_reports == g_Reports) && ++differ_ <= 5)
            ADD_FAILURE() << "the lanes report " << lane_reports.size() << " results, squash "
                          << g_Reports.size() << ", or in another order";
    }
    long cases() const { return cases_; }
    long differ() const { return differ_; }

private:
    long cases_ = 0;
    long differ_ = 0;
};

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

float wide(std::mt19937& rng, int low, int high) {
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(low, high);
    return std::ldexp(mantissa(rng), exponent(rng));
}

// Steepnesses of the table and beyond it, activities and thresholds of any magnitude.
Args wide_args(std::mt19937& rng) {
    const float sign = rng() % 2 ? 1.0f : -1.0f;
    const float steepness = rng() % 2 ? float(1 + rng() % 256) * 0.00390625f : wide(rng, -40, 6);
    return {sign * wide(rng, -20, 20), wide(rng, -20, 20), steepness};
}

// What no genome decodes to and a host's input can bring: zero, negative and huge steepnesses,
// whole excesses, infinite and not-a-number activities.
Args odd_args(std::mt19937& rng) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float steepnesses[] = {
        0.0f, -0.5f, 0.25f, 1.0f, 3.0f, inf, nan, std::numeric_limits<float>::max(), 1e-45f};
    const float activities[] = {0.0f, 1.5f, -2.0f, 7.25f, inf, -inf, nan, 1e30f, -1e30f};
    return {activities[rng() % 9], rng() % 2 ? 1.0f : 2.5f, steepnesses[rng() % 9]};
}

template <class Draw>
void check_many(Agreement& agreement, long count, std::mt19937& rng, Draw draw) {
    while (agreement.cases() < count) {
        Args a[4];
        for (Args& one : a)
            one = draw(rng);
        agreement.check(a);
    }
}

TEST_F(Lanes, GiveSquashsResultsForDecodedWideAndOddArguments) {
    std::mt19937 rng(1);
    Agreement decoded_args, wide, odd;
    check_many(decoded_args, 1'000'000, rng, decoded);
    check_many(wide, 1'000'000, rng, wide_args);
    check_many(odd, 20'000, rng, odd_args);
    EXPECT_EQ(decoded_args.differ(), 0) << "of " << decoded_args.cases();
    EXPECT_EQ(wide.differ(), 0) << "of " << wide.cases();
    EXPECT_EQ(odd.differ(), 0) << "of " << odd.cases();
}

// The reference u = 1 - 1 / (p + 1), p the long double power rounded to double.
double reference_unit(const Args& a) {
    const double e = double(a.threshold) - double(a.activity);
    const double p = static_cast<double>(
        std::exp2(static_cast<long double>(e) * std::log2(static_cast<long double>(a.steepness))));
    return 1.0 - 1.0 / (p + 1.0);
}

// How close u lies to a value where the result changes: the distance to the nearer end of the
// interval whose us all give the same float.
bool within(double u, double distance) {
    const float below = 2.0f * static_cast<float>(u - distance) - 1.0f;
    const float above = 2.0f * static_cast<float>(u + distance) - 1.0f;
    return below != above;
}

// The lanes decide alone where the interval of 2^-46 around their u rounds to one float. Cases
// whose reference u lies within 2^-40 of a boundary, most of them where the lanes fall back, and
// within 2^-44 but farther than 2^-48, around the interval's edges, where an error bound that
// was too small would show as a wrong float.
TEST_F(Lanes, GiveSquashsResultsNextToRoundingBoundaries) {
    std::mt19937 rng(3);
    const double near_boundary = std::ldexp(1.0, -40);
    const double edge_outer = std::ldexp(1.0, -44), edge_inner = std::ldexp(1.0, -48);
    Agreement near, edges;
    long tried = 0;
    while ((near.cases() < 800 || edges.cases() < 400) && tried < 80'000'000) {
        ++tried;
        const Args a = tried % 2 ? decoded(rng) : wide_args(rng);
        const double e = double(a.threshold) - double(a.activity);
        if (!std::isfinite(e) || e == std::trunc(e) || !(a.steepness > 0.0f))
            continue;
        const double u = reference_unit(a);
        const bool is_edge = within(u, edge_outer) && !within(u, edge_inner);
        Agreement* into = is_edge ? &edges : within(u, near_boundary) ? &near : nullptr;
        if (!into || into->cases() >= (is_edge ? 400 : 800))
            continue;
        // In every lane in turn, beside arguments of the common kind.
        for (int l = 0; l < 4; l++) {
            Args four[4] = {decoded(rng), decoded(rng), decoded(rng), decoded(rng)};
            four[l] = a;
            into->check(four);
        }
    }
    EXPECT_GE(near.cases(), 800) << "cases near a boundary in " << tried << " tries";
    EXPECT_GE(edges.cases(), 400) << "cases at the interval's edges in " << tried << " tries";
    EXPECT_EQ(near.differ(), 0) << "of " << near.cases();
    EXPECT_EQ(edges.differ(), 0) << "of " << edges.cases();
}

// |y| = |e log2 s| up to 1000 stays in the lanes. With s = 1/256 (log2 s = -8) and threshold 1,
// activities around 1 -+ 125 put y on both sides of -1000 and 1000.
TEST_F(Lanes, GiveSquashsResultsAtTheEdgesOfTheirDomain) {
    Agreement agreement;
    const float s = 0.00390625f;
    for (const float centre : {-124.0f, 126.0f})
        for (int step = -40; step <= 40; step++) {
            float a = centre;
            for (int i = 0; i < std::abs(step); i++)
                a = std::nextafter(a, step < 0 ? -1e9f : 1e9f);
            Args four[4] = {{a, 1.0f, s}, {a, 1.0f, 2 * s}, {a, 1.0f, 255 * s}, {a, 1.0f, 1.0f}};
            agreement.check(four);
        }
    EXPECT_EQ(agreement.differ(), 0) << "of " << agreement.cases();
}

// At the ends of the reduced argument (y = (k +- 1/2) / 64) and of the domain y = +-1000, and
// in between.
TEST(LaneExponential, StaysWithinItsErrorBound) {
    std::vector<double> ys;
    for (int k = -64000; k <= 64000; k += 37)
        for (double f : {-0.5, -0.4999999999, -0.25, -1e-9, 0.0, 1e-9, 0.3, 0.4999999999, 0.5})
            if (std::fabs((k + f) / 64.0) <= 1000.0)
                ys.push_back((k + f) / 64.0);
    for (double y : {-1000.0, std::nextafter(-1000.0, 0.0), 1000.0, std::nextafter(1000.0, 0.0),
                     -999.5, 999.5, 1e-300, -1e-300})
        ys.push_back(y);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0);
    for (int i = 0; i < 200'000; i++)
        ys.push_back(any(rng));
    while (ys.size() % 4)
        ys.push_back(0.0);
    double worst = 0.0;
    for (size_t i = 0; i < ys.size(); i += 4) {
        double p[4];
        exp2_four(&ys[i], p);
        for (int l = 0; l < 4; l++) {
            const long double exact = std::exp2(static_cast<long double>(ys[i + size_t(l)]));
            const double error = static_cast<double>(std::fabs((p[l] - exact) / exact));
            worst = std::max(worst, error);
            ASSERT_LE(error, exp2_four_bound()) << "2^" << ys[i + size_t(l)];
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_relative_error", text);
}

// The lanes' u against the reference's, on the arguments of the lanes' domain: within the 2^-49.4
// that the derivation of their interval (2^-46) allows, at the ends of the reduced argument as
// anywhere.
TEST(LaneExponential, KeepsUWithinTheBoundItsIntervalCovers) {
    std::mt19937 rng(6);
    const double bound = std::ldexp(1.0, -49) * 0.7579; // 2^-49.4
    double worst = 0.0;
    long cases = 0;
    while (cases < 400'000) {
        Args four[4];
        double y[4];
        for (int l = 0; l < 4; l++) {
            four[l] = cases % 2 ? decoded(rng) : wide_args(rng);
            const double e = double(four[l].threshold) - double(four[l].activity);
            y[l] = e * std::log2(double(four[l].steepness));
            // A few at the ends of the reduced argument, r = +-1/128.
            if (l == 3)
                y[l] = (std::round(y[l] * 64.0) + (cases % 8 < 4 ? 0.5 : -0.5)) / 64.0;
            if (!(std::fabs(y[l]) <= 1000.0) || !(four[l].steepness > 0.0f))
                y[l] = 0.0;
        }
        double p[4];
        exp2_four(y, p);
        for (int l = 0; l < 4; l++) {
            const double u = 1.0 - 1.0 / (p[l] + 1.0);
            const double reference =
                1.0 - 1.0 / (static_cast<double>(std::exp2(static_cast<long double>(y[l]))) + 1.0);
            worst = std::max(worst, std::fabs(u - reference));
            ASSERT_LE(std::fabs(u - reference), bound) << "y = " << y[l];
        }
        cases += 4;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_unit_difference", text);
}

// Networks as genomes decode them, zero steepnesses and a host's bad inputs included: four
// run() calls in order and run_four leave the same networks behind and report the same.
TEST_F(Lanes, RunFourNetworksAsFourRunsWould) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; trial++) {
        neural_net scalar[4], lanes[4];
        for (int l = 0; l < 4; l++) {
            unsigned char genome[net_shape::GenomeBytes];
            for (unsigned char& b : genome)
                b = static_cast<unsigned char>(rng());
            if (trial % 2)
                for (int j = 0; j < net_shape::NumNeurons; j += 3)
                    genome[j * net_shape::GeneBytes + 1] = 0;
            scalar[l].build(genome);
            lanes[l] = scalar[l];
        }
        neural_net* four[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int step = 0; step < 200; step++) {
            float in[net_shape::NumInputs];
            for (float& v : in)
                v = value(rng);
            if (step % 50 == 49)
                in[rng() % net_shape::NumInputs] =
                    step % 100 == 49 ? std::numeric_limits<float>::quiet_NaN() : 1e30f;
            g_Reports.clear();
            for (int l = 0; l < 4; l++) {
                g_Net = l;
                std::memcpy(scalar[l].inputs, in, sizeof in);
                scalar[l].run();
            }
            const std::vector<Report> expected = g_Reports;
            g_Reports.clear();
            for (neural_net& net : lanes)
                std::memcpy(net.inputs, in, sizeof in);
            run_four(four, name_net, nullptr);
            for (int l = 0; l < 4; l++)
                ASSERT_EQ(std::memcmp(&scalar[l], &lanes[l], sizeof(neural_net)), 0)
                    << "trial " << trial << ", step " << step << ", network " << l;
            ASSERT_TRUE(expected == g_Reports)
                << "trial " << trial << ", step " << step << ": " << expected.size()
                << " reports from the runs, " << g_Reports.size() << " from the lanes";
        }
    }
}

} // namespace
