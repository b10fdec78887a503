// The device's side of a live session on its own: the ring between two threads, the monitor
// filter, and the callback that joins them, driven the way a device drives it; and the pacing of
// the toolkit's side against a device on a clock of the test's own, late wake-ups included.
#include "FrameRing.h"
#include "LiveBridge.h"
#include "MonitorFilter.h"
#include "RingPacer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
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

// A live session on a clock of the test's own: the device calls the bridge every period, on the
// dot; the toolkit's side refills the ring as the session does, by the pacer, and then waits as
// long as the pacer says plus a lateness the case chooses (the time a busy machine takes to
// wake a thread of normal priority). Nothing here reads a real clock, so the outcome is the same
// on any machine at any load.
class PacedSession {
public:
    PacedSession(int block, int period, double aheadSeconds)
        : m_Pacer(block, aheadSeconds, Rate), m_Ring(1, m_Pacer.Capacity()),
          m_Bridge(m_Ring, {0}, Rate, 1.0, nullptr), m_Period(period),
          m_Out(static_cast<std::size_t>(RingPacer::LargestPeriod)) {}

    const RingPacer& Pacer() const { return m_Pacer; }
    const LiveBridge& Bridge() const { return m_Bridge; }
    // When a period ran short, in seconds from the start.
    const std::vector<double>& Shortfalls() const { return m_Shortfalls; }
    std::size_t HighestFill() const { return m_HighestFill; }
    // What the device played, and what it should have: every frame made, in order, with the
    // last one held where the ring ran short, through a filter of the test's own.
    const std::vector<float>& Played() const { return m_Played; }
    std::vector<float> ShouldHavePlayed() const {
        MonitorFilter f(Rate, 1.0);
        std::vector<float> out;
        for (float v : m_Heard)
            out.push_back(f.Process(v));
        return out;
    }

    // The device's period from now on, as a JACK server may change it while running.
    void SetPeriod(int period) { m_Period = period; }

    // Runs until the clock reads until seconds; late(k) is how late the k-th wake-up comes.
    void Run(double until, const std::function<double(long)>& late) {
        if (!m_Started) {
            Refill(); // as the session does before it starts the device
            m_Started = true;
        }
        while (std::min(m_NextPeriod, m_NextWake) < until) {
            // At the same moment the device goes first: the worse order for the ring.
            if (m_NextPeriod <= m_NextWake) {
                m_Now = m_NextPeriod;
                DevicePeriod();
                m_NextPeriod += static_cast<double>(m_Period) / Rate;
            } else {
                m_Now = m_NextWake;
                Refill();
                const double wait = m_Pacer.Wait(m_Ring.Fill(), m_Period);
                EXPECT_LE(wait, RingPacer::LongestWait);
                EXPECT_GE(wait, RingPacer::ShortestWait);
                m_NextWake = m_Now + wait + late(m_Wakes++);
            }
        }
    }

private:
    void Refill() {
        while (m_Pacer.Due(m_Ring.Fill(), m_Period)) {
            ASSERT_GE(m_Ring.Writable(), m_Pacer.Block()) << "the ring has no room for a block";
            for (std::size_t n = 0; n < m_Pacer.Block(); n++)
                *m_Ring.WriteFrame(n) = Value(m_Made++);
            m_Ring.Publish(m_Pacer.Block());
        }
        m_HighestFill = std::max(m_HighestFill, m_Ring.Fill());
    }

    void DevicePeriod() {
        const std::size_t ready = std::min(m_Ring.Readable(), static_cast<std::size_t>(m_Period));
        for (std::size_t n = 0; n < static_cast<std::size_t>(m_Period); n++) {
            if (n < ready)
                m_Held = Value(m_Taken++);
            m_Heard.push_back(m_Held);
        }
        if (ready < static_cast<std::size_t>(m_Period))
            m_Shortfalls.push_back(m_Now);
        float* out[] = {m_Out.data()};
        m_Bridge.Process(nullptr, 0, out, m_Period);
        m_Played.insert(m_Played.end(), m_Out.begin(), m_Out.begin() + m_Period);
    }

    // Frame n of what the module makes: a different value for every frame.
    static float Value(long n) { return static_cast<float>((n * 7919) % 20011) / 20011.0f - 0.5f; }

    RingPacer m_Pacer;
    FrameRing m_Ring;
    LiveBridge m_Bridge;
    int m_Period;
    std::vector<float> m_Out;
    bool m_Started = false;
    double m_Now = 0, m_NextPeriod = 0, m_NextWake = 0;
    long m_Wakes = 0, m_Made = 0, m_Taken = 0;
    float m_Held = 0;
    std::size_t m_HighestFill = 0;
    std::vector<double> m_Shortfalls;
    std::vector<float> m_Heard, m_Played;
};

TEST(RingPacer, KeepsWholeBlocksAheadAndWaitsUntilTheDeviceHasMadeRoomForTheNextOne) {
    const RingPacer p(256, 0.04, Rate);
    EXPECT_EQ(p.Ahead(), 2048u); // 40 ms at 48 kHz is 1920 frames, taken up to whole blocks
    EXPECT_EQ(RingPacer(256, 0.001, Rate).Ahead(), 512u); // never less than two blocks
    EXPECT_EQ(p.Target(256), 2304u);
    EXPECT_EQ(p.Target(100), 2304u); // whole blocks
    EXPECT_TRUE(p.Due(2048, 256));
    EXPECT_FALSE(p.Due(2049, 256));
    // Full: a block is due once the device has taken 256 more frames, 5.3 ms from now.
    EXPECT_DOUBLE_EQ(p.Wait(2304, 256), 256.0 / Rate);
    EXPECT_EQ(p.Wait(0, 256), RingPacer::ShortestWait);
    EXPECT_EQ(RingPacer(8192, 0.5, Rate).Wait(32768, 256), RingPacer::LongestWait);
    for (int period : {1, 64, 256, 1000, 4096, 8192})
        EXPECT_GE(p.Capacity(), p.Target(period)) << period;
}

struct PacingCase {
    const char* What;
    int Block, Period;
    double AheadSeconds;
};

const PacingCase PacingCases[] = {
    {"the host's block 256, JACK's period 256, 40 ms ahead", 256, 256, 0.04},
    {"small blocks and periods", 64, 64, 0.04},
    {"a period of no whole blocks", 256, 333, 0.04},
    {"long periods, short blocks", 64, 4096, 0.04},
    {"a block larger than the period", 1024, 128, 0.04},
    {"the least ahead, two blocks", 256, 256, 0.001},
    {"two seconds ahead", 256, 256, 2.0},
};

// A toolkit thread that wakes late by up to what is ahead beyond one block and one period never
// lets the device run short, and never runs further ahead than the target.
TEST(RingPacer, NoPeriodRunsShortWhileEveryWakeUpIsLateByLessThanWhatIsAhead) {
    for (const PacingCase& c : PacingCases) {
        SCOPED_TRACE(c.What);
        PacedSession s(c.Block, c.Period, c.AheadSeconds);
        const RingPacer& p = s.Pacer();
        const double slack =
            (static_cast<double>(p.Ahead()) - static_cast<double>(p.Block()) - c.Period) / Rate;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> late(0, 1);
        s.Run(10.0, [&](long) { return slack > 0 ? slack * late(random) : 0.0; });
        EXPECT_EQ(s.Bridge().Underruns(), 0u);
        EXPECT_GT(s.Bridge().Periods(), 10.0 * Rate / c.Period - 2);
        EXPECT_LE(s.HighestFill(), p.Target(c.Period));
        EXPECT_EQ(s.Played(), s.ShouldHavePlayed());
    }
}

// One stall longer than what is ahead (a machine busy for a moment): the periods during it run
// short, are counted, hold the last frame; afterwards the session is on time again and plays on
// from where it stopped, no frame lost.
TEST(RingPacer, AStallLongerThanWhatIsAheadRunsShortOnlyWhileItLastsAndLosesNoFrame) {
    for (const PacingCase& c : PacingCases) {
        SCOPED_TRACE(c.What);
        PacedSession s(c.Block, c.Period, c.AheadSeconds);
        s.Run(1.0, [](long) { return 0.0; });
        ASSERT_EQ(s.Bridge().Underruns(), 0u);
        const double stall = static_cast<double>(s.Pacer().Ahead()) / Rate + 0.1;
        bool stalled = false;
        s.Run(3.0 + stall, [&](long) {
            const double l = stalled ? 0.0 : stall;
            stalled = true;
            return l;
        });
        ASSERT_GT(s.Bridge().Underruns(), 0u);
        EXPECT_EQ(s.Bridge().Underruns(), s.Shortfalls().size());
        EXPECT_GE(s.Shortfalls().front(), 1.0);
        // Every short period lies within the stall and the period after it.
        EXPECT_LE(s.Shortfalls().back(),
                  1.0 + RingPacer::LongestWait + stall + 2.0 * c.Period / Rate)
            << s.Shortfalls().back();
        EXPECT_EQ(s.Played(), s.ShouldHavePlayed());
    }
}

// A JACK server may change its period while running: the target follows and the ring has room.
// Only a period longer than what the ring held at the change can run short, and only once.
TEST(RingPacer, FollowsAPeriodThatChangesWhileRunning) {
    PacedSession s(256, 256, 0.04);
    std::vector<double> longer; // when the period grew past what the ring held
    int before = 256;
    double t = 0;
    for (int period : {256, 1024, 64, 8192, 333, 256}) {
        SCOPED_TRACE(period);
        if (static_cast<std::size_t>(period) > s.Pacer().Target(before))
            longer.push_back(t);
        s.SetPeriod(period);
        before = period;
        t += 1.0;
        s.Run(t, [](long) { return 0.0; });
        EXPECT_LE(s.HighestFill(), s.Pacer().Capacity());
    }
    ASSERT_EQ(longer.size(), 1u);
    ASSERT_EQ(s.Shortfalls().size(), 1u);
    EXPECT_NEAR(s.Shortfalls()[0], longer[0], 64.0 / Rate);
    EXPECT_EQ(s.Played(), s.ShouldHavePlayed());
}

} // namespace
