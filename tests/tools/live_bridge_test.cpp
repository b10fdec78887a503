// The device's side of a live session on its own: the ring between two threads, the monitor
// filter, and the callback that joins them, driven the way a device drives it.
#include "FrameRing.h"
#include "LiveBridge.h"
#include "MonitorFilter.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace host;

namespace {

constexpr int Rate = 48000;
constexpr double Pi = 3.14159265358979323846;

TEST(FrameRing, CarriesEveryFrameInOrderBetweenTwoThreadsInChunksOfAnySize) {
    FrameRing ring(3, 1000);
    EXPECT_EQ(ring.Capacity(), 1024u);
    constexpr std::size_t Total = 2000000;
    std::thread producer([&] {
        std::mt19937 random(1);
        for (std::size_t sent = 0; sent < Total;) {
            const std::size_t n =
                std::min({ring.Writable(), Total - sent, std::size_t(random() % 700 + 1)});
            for (std::size_t i = 0; i < n; i++)
                for (int c = 0; c < 3; c++)
                    ring.WriteFrame(i)[c] = static_cast<float>((sent + i) % 1000000 + c);
            ring.Publish(n);
            sent += n;
        }
    });
    std::mt19937 random(2);
    std::size_t bad = 0;
    for (std::size_t got = 0; got < Total;) {
        const std::size_t n = std::min(ring.Readable(), std::size_t(random() % 500 + 1));
        for (std::size_t i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                bad += ring.ReadFrame(i)[c] != static_cast<float>((got + i) % 1000000 + c);
        ring.Release(n);
        got += n;
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(ring.Fill(), 0u);
}

// Offsets, outputs pinned at the rails, steps at full scale with the most gain, and samples that
// are no numbers: what is heard stays within full scale and loses the offset.
TEST(MonitorFilter, RemovesTheOffsetAndNeverLeavesFullScale) {
    struct Case {
        const char* What;
        double GainDb;
        float (*Signal)(int n);
    } cases[] = {
        {"offset -0.6", 0, [](int) { return -0.6f; }},
        {"pinned at +1", 0, [](int) { return 1.0f; }},
        {"a buzz at -0.6 +- 0.3", 0, [](int n) { return (n / 25) % 2 ? -0.3f : -0.9f; }},
        {"full-scale steps, +40 dB", 40, [](int n) { return (n / 4800) % 2 ? 1.0f : -1.0f; }},
        {"NaN and infinity among offsets", 0,
         [](int n) {
             return n % 97 == 0 ? (n % 2 ? std::numeric_limits<float>::quiet_NaN()
                                         : -std::numeric_limits<float>::infinity())
                                : 0.8f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MonitorFilter f(Rate, GainFactor(c.GainDb));
        double lastSecondMean = 0;
        for (int n = 0; n < 3 * Rate; n++) {
            const float y = f.Process(c.Signal(n));
            ASSERT_TRUE(std::isfinite(y)) << n;
            ASSERT_LE(std::fabs(y), 1.0f) << n;
            if (n >= 2 * Rate)
                lastSecondMean += y / Rate;
        }
        EXPECT_LT(std::fabs(lastSecondMean), 0.005);
    }
}

TEST(MonitorFilter, LetsTheAudibleRangeThrough) {
    for (double hz : {20.0, 100.0, 1000.0, 10000.0}) {
        SCOPED_TRACE(hz);
        MonitorFilter f(Rate, 1.0);
        double peak = 0;
        for (int n = 0; n < 2 * Rate; n++) {
            const float y = f.Process(static_cast<float>(0.5 * std::sin(2 * Pi * hz * n / Rate)));
            if (n >= Rate)
                peak = std::max(peak, std::fabs(static_cast<double>(y)));
        }
        EXPECT_NEAR(20 * std::log10(peak / 0.5), 0.0, hz < 50 ? 0.3 : 0.01);
    }
}

// What the bridge should play: channel route[d] of the frames, held after the last one given,
// through a filter of its own.
std::vector<float> Expected(const std::vector<std::vector<float>>& frames, int channel,
                            std::size_t length, double gain) {
    MonitorFilter f(Rate, gain);
    std::vector<float> out;
    float held = 0;
    for (std::size_t n = 0; n < length; n++) {
        if (n < frames.size())
            held = frames[n][static_cast<std::size_t>(channel)];
        out.push_back(f.Process(held));
    }
    return out;
}

struct Device {
    std::vector<std::vector<float>> Out;
    std::vector<float*> Pointers;
    Device(int channels, int period) : Out(static_cast<std::size_t>(channels)) {
        for (auto& o : Out) {
            o.assign(static_cast<std::size_t>(period), 0.0f);
            Pointers.push_back(o.data());
        }
    }
};

TEST(LiveBridge, PlaysTheRoutedChannelsThroughTheirFiltersAndHoldsTheLastFrameWhenShort) {
    FrameRing ring(4, 4096);
    std::vector<std::vector<float>> frames;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    for (int n = 0; n < 3000; n++)
        frames.push_back({value(random) - 0.5f, value(random), value(random), value(random)});
    for (std::size_t n = 0; n < frames.size(); n++)
        std::copy(frames[n].begin(), frames[n].end(), ring.WriteFrame(n));
    ring.Publish(frames.size());

    const double gain = GainFactor(-6);
    LiveBridge bridge(ring, {2, 0}, Rate, gain, nullptr);
    std::vector<std::vector<float>> played(2);
    long expectedUnderruns = 0;
    std::size_t done = 0;
    // Odd periods, and the last ones past the end of what the ring holds.
    for (int period : {1, 7, 256, 333, 1024, 1000, 500, 128, 64, 999}) {
        Device device(2, period);
        bridge.Process(nullptr, 0, device.Pointers.data(), period);
        for (int d = 0; d < 2; d++)
            played[d].insert(played[d].end(), device.Out[d].begin(), device.Out[d].end());
        expectedUnderruns += done + period > frames.size();
        done += static_cast<std::size_t>(period);
    }
    EXPECT_EQ(played[0], Expected(frames, 2, done, gain));
    EXPECT_EQ(played[1], Expected(frames, 0, done, gain));
    EXPECT_EQ(bridge.Underruns(), static_cast<std::uint64_t>(expectedUnderruns));
    EXPECT_EQ(bridge.Periods(), 10u);
    EXPECT_EQ(ring.Fill(), 0u);
}

TEST(LiveBridge, PutsCapturedFramesInTheirRingAndCountsWhatFindsNoRoom) {
    FrameRing playback(1, 64), capture(2, 512);
    LiveBridge bridge(playback, {0}, Rate, 1.0, &capture);
    std::vector<float> a(300), b(300);
    for (int n = 0; n < 300; n++) {
        a[n] = static_cast<float>(n);
        b[n] = static_cast<float>(-n);
    }
    const float* in[] = {a.data(), b.data()};
    Device device(1, 300);
    bridge.Process(in, 2, device.Pointers.data(), 300);
    ASSERT_EQ(capture.Readable(), 300u);
    for (std::size_t n = 0; n < 300; n++) {
        EXPECT_EQ(capture.ReadFrame(n)[0], a[n]);
        EXPECT_EQ(capture.ReadFrame(n)[1], b[n]);
    }
    EXPECT_EQ(bridge.Overruns(), 0u);
    bridge.Process(in, 2, device.Pointers.data(), 300);
    EXPECT_EQ(capture.Readable(), 512u);
    EXPECT_EQ(bridge.Overruns(), 1u);
}

// The callback as a device calls it, on a thread of its own, while the toolkit's side keeps the
// ring filled: not one allocation in the callback, and not one period short.
TEST(LiveBridge, TheCallbackDrivenLikeADeviceAllocatesNothing) {
    constexpr int Period = 256, Channels = 8;
    FrameRing playback(Channels, 8192), capture(2, 8192);
    LiveBridge bridge(playback, {0, 1, 2, 3, 4, 5, 6, 7}, Rate, 0.5, &capture);
    Device device(Channels, Period);
    std::vector<float> in0(Period, 0.25f), in1(Period, -0.25f);
    const float* in[] = {in0.data(), in1.data()};
    auto fill = [&] {
        while (playback.Writable() > 0 && playback.Fill() < 4096) {
            const std::size_t n = std::min<std::size_t>(playback.Writable(), 128);
            for (std::size_t i = 0; i < n; i++)
                for (int c = 0; c < Channels; c++)
                    playback.WriteFrame(i)[c] = 0.1f * static_cast<float>(c) - 0.4f;
            playback.Publish(n);
        }
        capture.Release(capture.Readable());
    };
    fill();
    std::atomic<bool> done{false};
    std::thread toolkit([&] {
        while (!done.load())
            fill();
    });
    long allocations = 0;
    std::thread callback([&] {
        allocations = allocation_counter::During([&] {
            for (int p = 0; p < 20000; p++) {
                while (playback.Fill() < Period)
                    std::this_thread::yield();
                bridge.Process(in, 2, device.Pointers.data(), Period);
            }
        });
    });
    callback.join();
    done = true;
    toolkit.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(bridge.Underruns(), 0u);
    EXPECT_EQ(bridge.Periods(), 20000u);
}

} // namespace
