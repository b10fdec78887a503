// Restore beside run, as a host that loads presets during playback calls it: the state is taken
// whole by a later run, a save in between writes it, and run applies it allocating nothing.
#include "Lv2TestHost.h"

#include "core/dendrelShape.h"
#include "lv2/dendrelURIs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace lv2test;

namespace {

class Lv2Restore : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }

    static void Click(Instance& plugin, const char* control) {
        float& level = plugin.Control(control);
        level = level > 0.0f ? 0.0f : 1.0f;
        plugin.RunFrames(64);
    }
    // Distinct states, each with a history of its own of 1..count steps.
    std::vector<Properties> EvolvedStates(int count) {
        std::vector<Properties> states;
        for (int k = 0; k < count; k++) {
            Instance source(world);
            source.RunFrames(64);
            source.Control("mutation") = float(10 + 20 * k);
            for (int step = 0; step <= k; step++)
                Click(source, step % 2 ? "randomise" : "breed");
            states.push_back(source.SaveAll());
        }
        return states;
    }
    uint32_t HistoryKey() { return world.Map().Map(dendrel_lv2::HistoryURI); }

    World world;
};

// Restores, two at a time now and then so that one replaces another still waiting, on this
// thread while another runs without pause. Each restore is followed until a run that began after
// it has ended, however the threads are scheduled.
TEST_F(Lv2Restore, RestoresBesideRunAreTakenWholeAndSavedWholeInBetween) {
    const std::vector<Properties> states = EvolvedStates(4);
    Instance plugin(world);
    plugin.RunFrames(64);
    std::atomic<bool> stop{false};
    std::atomic<long> runs{0};
    std::thread audio([&] {
        while (!stop.load()) {
            plugin.RunFrames(64);
            runs.fetch_add(1);
        }
    });
    auto oneOf = [&](const Properties& saved) {
        for (const Properties& s : states)
            if (saved == s)
                return true;
        return false;
    };
    constexpr int Restores = 200;
    int mismatched = 0;
    bool stalled = false;
    for (int i = 0; i < Restores && !stalled; i++) {
        const Properties& state = states[size_t(i) % states.size()];
        ASSERT_EQ(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
        // Saved before or after the run that takes it, the state just restored.
        mismatched += plugin.SaveAll() != state;
        if (i % 3 == 1)
            continue;
        const long after = runs.load() + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (runs.load() <= after && !stalled)
            stalled = std::chrono::steady_clock::now() > deadline;
        const Properties saved = plugin.SaveAll();
        mismatched += saved != state;
        EXPECT_TRUE(oneOf(saved));
    }
    stop = true;
    audio.join();
    ASSERT_FALSE(stalled) << "the audio thread stopped running";
    EXPECT_EQ(mismatched, 0) << "saves that were not the state just restored";
    EXPECT_EQ(plugin.SaveAll(), states[(Restores - 1) % states.size()]);
}

// The first run after a restore takes the state without allocating, with a history or without
// one (a preset), and plays it as an instance that took it before it was activated.
TEST_F(Lv2Restore, RunAppliesARestoredStateAllocatingNothingAndPlaysIt) {
    Properties withHistory = EvolvedStates(2)[1];
    Properties preset = withHistory;
    preset.erase(HistoryKey());
    const struct {
        const char* what;
        const Properties* state;
    } cases[] = {{"with a history", &withHistory}, {"a preset", &preset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance early(world);
        lilv_instance_deactivate(early.Get());
        ASSERT_EQ(early.RestoreAll(*c.state), LV2_STATE_SUCCESS);
        lilv_instance_activate(early.Get());
        early.RunFrames(256);

        Instance playing(world);
        playing.RunFrames(64);
        Click(playing, "randomise");
        lilv_instance_deactivate(playing.Get());
        lilv_instance_activate(playing.Get());
        ASSERT_EQ(playing.RestoreAll(*c.state), LV2_STATE_SUCCESS);
        const long allocations = allocation_counter::During([&] { playing.RunFrames(256); });
        EXPECT_EQ(allocations, 0);
        bool heard = false;
        for (int k = 0; k < dendrel_shape::NumOutputs; k++) {
            const std::vector<float> a(early.OutputBuffer(k), early.OutputBuffer(k) + 256);
            const std::vector<float> b(playing.OutputBuffer(k), playing.OutputBuffer(k) + 256);
            EXPECT_EQ(a, b) << "output " << k << " is not what the restored state plays";
            for (float v : a)
                heard = heard || v != 0.0f;
        }
        EXPECT_TRUE(heard) << "no output to compare";
    }
}

// A restore the plugin refuses while another waits leaves the waiting one to be taken.
TEST_F(Lv2Restore, ARefusedRestoreLeavesTheOneWaitingToBeTaken) {
    const Properties state = EvolvedStates(1)[0];
    Instance plugin(world);
    plugin.RunFrames(64);
    ASSERT_EQ(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
    ASSERT_NE(plugin.RestoreText("not a patch"), LV2_STATE_SUCCESS);
    EXPECT_EQ(plugin.SaveAll(), state);
    plugin.RunFrames(64);
    EXPECT_EQ(plugin.SaveAll(), state);
}

} // namespace
