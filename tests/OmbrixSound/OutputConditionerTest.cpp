// The conditioning of raw module outputs for listening and mixing: offset removed, full scale
// never exceeded through a soft limit, fades and gain ramps, and the same samples however the
// input is cut into calls.
#include "OmbrixSound/OutputConditioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int Rate = 48000;

// A module's kind of output: values held for 50 samples, often pinned near the rails.
std::vector<float> HeldSignal(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> s(static_cast<size_t>(frames));
    float v = 0;
    for (int n = 0; n < frames; n++) {
        if (n % 50 == 0)
            v = rng() % 3 == 0 ? (rng() % 2 ? 1.0f : -1.0f) : value(rng);
        s[size_t(n)] = v;
    }
    return s;
}

TEST(OutputConditioner, TheLimitIsTheIdentityUpToTheKneeThenBendsSmoothlyBelowFullScale) {
    for (float v : {0.0f, 0.1f, 0.25f, 0.4999f, 0.5f})
        for (float sign : {1.0f, -1.0f})
            EXPECT_EQ(OutputConditioner::Limit(sign * v), sign * v);
    float last = 0.5f;
    for (float v = 0.505f; v < 1e6f; v *= 1.01f) {
        const float y = OutputConditioner::Limit(v);
        ASSERT_LE(y, 1.0f) << v;
        ASSERT_GE(y, last) << v;
        ASSERT_LT(y, v) << v;
        EXPECT_EQ(OutputConditioner::Limit(-v), -y);
        last = y;
    }
    // Not a clamp: the bend starts at the knee with the slope it had below it, and an output
    // above full scale still keeps its shape, well below the rail.
    const float h = 1e-3f;
    EXPECT_NEAR((OutputConditioner::Limit(0.5f + h) - OutputConditioner::Limit(0.5f)) / h, 1.0f,
                0.01f);
    EXPECT_LT(OutputConditioner::Limit(1.0f), 0.84f);
    EXPECT_LT(OutputConditioner::Limit(1.5f), OutputConditioner::Limit(2.0f));
}

TEST(OutputConditioner, AHeldSignalGivesTheSameSamplesHoweverItIsCutIntoCalls) {
    std::vector<float> in = HeldSignal(20000, 3);
    // Runs a module may emit: not a number, and infinite.
    std::fill(in.begin() + 7000, in.begin() + 7050, std::numeric_limits<float>::quiet_NaN());
    std::fill(in.begin() + 12000, in.begin() + 12050, std::numeric_limits<float>::infinity());
    auto events = [](OutputConditioner& c, int n) {
        if (n == 4321)
            c.FadeFromLast();
        if (n == 9000)
            c.SetGain(GainFactor(3));
        if (n == 15000)
            c.Reset();
    };
    OutputConditioner one(Rate, 0.5);
    std::vector<float> expected;
    for (int n = 0; n < int(in.size()); n++) {
        events(one, n);
        expected.push_back(one.Process(in[size_t(n)]));
    }
    std::mt19937 rng(9);
    for (int round = 0; round < 5; round++) {
        OutputConditioner c(Rate, 0.5);
        // The last round reads its values from a table: nothing of the buffer may be read.
        std::vector<float> out =
            round == 4 ? std::vector<float>(in.size(), std::numeric_limits<float>::quiet_NaN())
                       : in;
        for (int n = 0; n < int(in.size());) {
            events(c, n);
            // Cut at random, never across an event, nor across a change of value but in the
            // last rounds, which hand over whole runs of 50 at a time.
            const bool runs = round >= 3;
            int end = n + 1 + int(rng() % (runs ? 400 : 120));
            int stop = n + 1;
            while (stop < end && stop < int(in.size()) &&
                   (runs || in[size_t(stop)] == in[size_t(n)]) && stop != 4321 && stop != 9000 &&
                   stop != 15000)
                stop++;
            if (round == 4) {
                // The runs as the module's core hands them over: an empty one first, each
                // value beside another one in its table.
                std::vector<int> start = {n, n};
                std::vector<float> values = {-7.0f, 0.0f};
                for (int at = n; at < stop; at = std::min(stop, at + 50 - at % 50)) {
                    start.push_back(std::min(stop, at + 50 - at % 50));
                    values.insert(values.end(), {in[size_t(at)], 7.0f});
                }
                c.ProcessStretches(values.data(), 2, start.data(), int(start.size()) - 1,
                                   out.data());
            } else if (round == 3)
                c.ProcessRuns(&out[size_t(n)], stop - n, 50 - n % 50, 50);
            else if (round == 2)
                c.Process(&out[size_t(n)], &out[size_t(n)], stop - n);
            else
                c.ProcessHeld(in[size_t(n)], &out[size_t(n)], stop - n);
            n = stop;
        }
        ASSERT_EQ(out, expected) << "round " << round;
    }
}

TEST(OutputConditioner, RemovesTheOffsetOfPinnedAndHeldOutputsWithinFullScale) {
    struct Case {
        const char* What;
        double GainDb;
        std::vector<float> Signal;
        // Limiting a loud signal that is not symmetric leaves a little offset of its own.
        double Offset = 0.005;
    } cases[] = {
        {"held values, -6 dB", -6, HeldSignal(3 * Rate, 1)},
        {"held values, +12 dB", 12, HeldSignal(3 * Rate, 2), 0.02},
        {"pinned at -1 with flips to +1", 0,
         [] {
             std::vector<float> s(3 * Rate, -1.0f);
             for (size_t n = 0; n < s.size(); n += 4000)
                 s[n] = s[n + 1] = 1.0f;
             return s;
         }()},
        {"NaN and infinity among offsets", 0,
         [] {
             std::vector<float> s(3 * Rate, 0.8f);
             for (size_t n = 0; n < s.size(); n += 97)
                 s[n] = n % 2 ? std::numeric_limits<float>::quiet_NaN()
                              : -std::numeric_limits<float>::infinity();
             return s;
         }()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        OutputConditioner f(Rate, GainFactor(c.GainDb));
        std::vector<float> out = c.Signal;
        f.Process(out.data(), out.data(), int(out.size()));
        double mean = 0;
        for (size_t n = 0; n < out.size(); n++) {
            ASSERT_TRUE(std::isfinite(out[n])) << n;
            ASSERT_LE(std::fabs(out[n]), 1.0f) << n;
            if (n >= size_t(2 * Rate))
                mean += out[n] / Rate;
        }
        EXPECT_LT(std::fabs(mean), c.Offset);
    }
}

TEST(OutputConditioner, AFadedJumpArrivesOverFiveMillisecondsAndAnUnfadedOneAtOnce) {
    std::vector<float> in(2000, -0.9f);
    std::fill(in.begin() + 1000, in.end(), 0.9f);
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade);
        OutputConditioner c(Rate, 0.25);
        std::vector<float> out(in.size());
        for (size_t n = 0; n < in.size(); n++) {
            if (fade && n == 1000)
                c.FadeFromLast();
            out[n] = c.Process(in[n]);
        }
        float largest = 0;
        for (size_t n = 1; n < out.size(); n++)
            largest = std::max(largest, std::fabs(out[n] - out[n - 1]));
        const float jump = 1.8f * 0.25f;
        if (fade)
            EXPECT_LT(largest, 1.1f * jump / (0.005f * Rate));
        else
            EXPECT_GT(largest, 0.9f * jump);
    }
}

TEST(OutputConditioner, AGainChangeRampsAndThenHolds) {
    OutputConditioner c(Rate, 0.1);
    std::vector<float> out;
    for (int n = 0; n < 1000; n++) {
        if (n == 100)
            c.SetGain(0.2);
        // A step at the start, then the filter's slow decay: a change of gain shows at once.
        out.push_back(c.Process(n < 1 ? 0.0f : 0.4f));
    }
    for (int n = 102; n < 100 + 240; n++)
        ASSERT_LT(out[size_t(n)] / out[size_t(n - 1)], 1.01f) << n;
    EXPECT_NEAR(out[999] / out[90], 2.0f * std::pow(out[2] / out[1], 909.0f), 1e-3f);
}

} // namespace
