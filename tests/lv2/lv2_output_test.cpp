// The plugin's `output` and `level` controls: conditioned for a mix by default, raw on request.
#include "Lv2TestHost.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace lv2test;

namespace {

class Lv2Output : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    World world;
};

Signals Sines(int frames, double hz) {
    Signals in(Channels, std::vector<float>(size_t(frames)));
    for (auto& channel : in)
        for (int n = 0; n < frames; n++)
            channel[size_t(n)] = float(0.5 * std::sin(2.0 * M_PI * hz * n / Rate));
    return in;
}

struct Figures {
    double worstMean = 0; // the mean farthest from 0 of any output, after the first second
    double peak = 0;
};

Figures Measure(const Signals& out) {
    Figures f;
    for (const auto& channel : out) {
        double sum = 0;
        for (size_t n = size_t(Rate); n < channel.size(); n++)
            sum += channel[n];
        const double mean = sum / double(channel.size() - size_t(Rate));
        if (std::fabs(mean) > std::fabs(f.worstMean))
            f.worstMean = mean;
        for (float v : channel)
            f.peak = std::max(f.peak, double(std::fabs(v)));
    }
    return f;
}

// Five fresh instances, each with networks of its own, fed 8 sines at 110 Hz for 10 seconds.
TEST_F(Lv2Output, FreshInstancesPlayWithoutOffsetAndBelowFullScaleByDefault) {
    const Signals in = Sines(int(10 * Rate), 110.0);
    for (int i = 0; i < 5; i++) {
        Instance conditioned(world);
        const Figures c = Measure(conditioned.Run(in, {512}));
        std::printf("instance %d: conditioned mean %+.1e, peak %.3f (%.1f dBFS)\n", i + 1,
                    c.worstMean, c.peak, 20 * std::log10(c.peak));
        // The high-pass leaves none; softly limiting a loud network that swings unevenly leaves
        // up to about two hundredths (fresh networks are screened to move, and many swing far),
        // against raw offsets near full scale.
        EXPECT_LT(std::fabs(c.worstMean), 0.03);
        EXPECT_LE(c.peak, 1.0);
        EXPECT_GT(c.peak, 0.0) << "silent";
    }
}

// A level far above what the networks need and a pinned network: still never full scale.
TEST_F(Lv2Output, EvenAtTheHighestLevelTheOutputNeverReachesFullScale) {
    const Signals in = Sines(int(2 * Rate), 3.0);
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(EvolvedPatch(3, 1)), LV2_STATE_SUCCESS);
    plugin.Control("level") = 12;
    for (const auto& channel : plugin.Run(in, {256}))
        for (float v : channel)
            ASSERT_LT(std::fabs(v), 1.0f);
}

TEST_F(Lv2Output, ConditionedSamplesAreTheSameInAnyBlocks) {
    const Signals in = TestInputs(12000);
    Instance a(world), b(world);
    for (Instance* p : {&a, &b})
        ASSERT_EQ(p->RestoreText(EvolvedPatch(8, 2)), LV2_STATE_SUCCESS);
    std::string where;
    EXPECT_TRUE(SameSamples(a.Run(in, {1, 7, 49, 50, 51, 333, 1024, 13, 99, 2, 600}),
                            b.Run(in, {4096}), &where))
        << where;
}

// A host may leave the outputs it does not use on one scratch buffer. What they hold there means
// nothing, but each output's conditioning stays its own: connected again, every output plays
// what it would have played all along.
TEST_F(Lv2Output, OutputsOnOneScratchBufferKeepTheirConditioningApart) {
    constexpr size_t Half = 6000;
    const Signals in = TestInputs(2 * int(Half));
    Signals head(Channels), tail(Channels);
    for (int k = 0; k < Channels; k++) {
        head[k].assign(in[k].begin(), in[k].begin() + Half);
        tail[k].assign(in[k].begin() + Half, in[k].end());
    }
    Instance scratched(world), separate(world);
    for (Instance* p : {&scratched, &separate})
        ASSERT_EQ(p->RestoreText(EvolvedPatch(8, 2)), LV2_STATE_SUCCESS);
    std::vector<float> scratch(8192);
    for (int k = 1; k < Channels; k++)
        lilv_instance_connect_port(scratched.Get(), dendrel_lv2::FirstAudioOutput + uint32_t(k),
                                   scratch.data());
    const std::vector<int> blocks = {256, 50, 1000, 7};
    const Signals first = scratched.Run(head, blocks);
    for (int k = 1; k < Channels; k++)
        lilv_instance_connect_port(scratched.Get(), dendrel_lv2::FirstAudioOutput + uint32_t(k),
                                   scratched.OutputBuffer(k));
    const Signals expected = separate.Run(head, blocks);
    EXPECT_EQ(first[0], expected[0]) << "the output on a buffer of its own";
    std::string where;
    EXPECT_TRUE(SameSamples(scratched.Run(tail, blocks), separate.Run(tail, blocks), &where))
        << where;
}

// Output 1's sample-to-sample step where the slot changes, off the evaluation grid, so that the
// change alone moves it; and the raw jump there.
struct Change {
    float conditioned = 0, raw = 0;
};

Change StepAtSlotChange(World& world, int from, int to) {
    constexpr int At = 4837;
    const Signals in = TestInputs(6000);
    Signals head(Channels), tail(Channels);
    for (int k = 0; k < Channels; k++) {
        head[k].assign(in[k].begin(), in[k].begin() + At);
        tail[k].assign(in[k].begin() + At, in[k].end());
    }
    Change c;
    for (float mode : {0.0f, 1.0f}) {
        Instance plugin(world);
        EXPECT_EQ(plugin.RestoreText(EvolvedPatch(21, 0)), LV2_STATE_SUCCESS);
        plugin.Control("output") = mode;
        plugin.Control("slot") = float(from);
        const float before = plugin.Run(head, {512}).at(0).back();
        plugin.Control("slot") = float(to);
        const float after = plugin.Run(tail, {512}).at(0).front();
        (mode == 0.0f ? c.conditioned : c.raw) = std::fabs(after - before);
    }
    return c;
}

TEST_F(Lv2Output, ASlotChangeFadesInInsteadOfJumping) {
    int changes = 0;
    for (int from = 1; from <= 4; from++)
        for (int to = 1; to <= 4; to++) {
            if (from == to)
                continue;
            const Change c = StepAtSlotChange(world, from, to);
            if (c.raw < 0.2f)
                continue;
            changes++;
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            // At -6 dB the unfaded step would be half the raw one.
            EXPECT_LT(c.conditioned, 0.05f * 0.5f * c.raw);
        }
    EXPECT_GT(changes, 0) << "no slot change here moves output 1";
}

TEST_F(Lv2Output, TheLevelScalesTheConditionedOutputAndRawIgnoresIt) {
    const Signals in = TestInputs(8000);
    auto run = [&](float mode, float level) {
        Instance plugin(world);
        EXPECT_EQ(plugin.RestoreText(EvolvedPatch(4, 3)), LV2_STATE_SUCCESS);
        plugin.Control("output") = mode;
        plugin.Control("level") = level;
        return plugin.Run(in, {256});
    };
    const Signals quiet = run(0, -36), louder = run(0, -30);
    const double factor = std::pow(10.0, 6.0 / 20.0);
    for (int k = 0; k < Channels; k++)
        for (size_t n = 0; n < quiet[k].size(); n++)
            ASSERT_NEAR(louder[k][n], factor * quiet[k][n], 1e-6) << k << " " << n;
    std::string where;
    EXPECT_TRUE(SameSamples(run(1, -36), run(1, 6), &where)) << where;
}

} // namespace
