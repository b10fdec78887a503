// The host's transport on the control port: the evaluation grid follows the timeline, and the
// networks start from rest when the transport starts rolling, so a bounce is the same every time.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace lv2test;

namespace {

class Lv2Transport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    World world;
};

Signals Slice(const Signals& in, size_t from, size_t count) {
    Signals out(in.size());
    for (size_t k = 0; k < in.size(); k++)
        out[k].assign(in[k].begin() + long(from), in[k].begin() + long(from + count));
    return out;
}

// A bounce from timeline frame start: the host says where it is and that it rolls, then runs.
Signals Bounce(Instance& plugin, const Signals& in, int64_t start, const std::vector<int>& blocks) {
    plugin.SendPosition(start, 1.0f);
    return plugin.Run(in, blocks);
}

TEST_F(Lv2Transport, TheSamePassageBouncedAfterAnyHistoryIsBitIdentical) {
    const std::string patch = EvolvedPatch(12, 2);
    const Signals in = TestInputs(20000);
    const Signals other = TestInputs(7777);
    const int64_t start = 48000 * 3 + 17; // not on the grid
    for (int slot = 1; slot <= 4; slot++) {
        SCOPED_TRACE(slot);
        Instance fresh(world), played(world);
        for (Instance* plugin : {&fresh, &played}) {
            ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
            plugin->RunFrames(0); // the slot set next is a choice, not a saved level
            plugin->Control("slot") = float(slot);
        }
        // Played before: another passage, stopped, then relocated.
        played.SendPosition(1000, 1.0f);
        played.Run(other, {333});
        played.SendPosition(8000, 0.0f);
        played.Run(Slice(other, 0, 999), {999});
        const Signals first = Bounce(played, in, start, {256});
        const Signals second = Bounce(fresh, in, start, {1, 7, 49, 50, 51, 1024, 13, 600});
        std::string where;
        EXPECT_TRUE(SameSamples(first, second, &where)) << where;
        // Stopped and bounced once more, in yet other blocks.
        played.SendPosition(start, 0.0f);
        played.RunFrames(100);
        EXPECT_TRUE(SameSamples(Bounce(played, in, start, {4096, 99}), first, &where)) << where;
    }
}

TEST_F(Lv2Transport, EvaluationsFallOnMultiplesOfFiftyOfTheTimelineFrame) {
    const Signals in = TestInputs(3000);
    for (const int64_t start : {int64_t(0), int64_t(1), int64_t(49), int64_t(123457)}) {
        SCOPED_TRACE(start);
        Instance plugin(world);
        ASSERT_EQ(plugin.RestoreText(EvolvedPatch(4, 0)), LV2_STATE_SUCCESS);
        plugin.Control("output") = 1; // raw: conditioning moves every sample
        plugin.RunFrames(31);         // the grid counted from activation is off the timeline's
        const Signals out = Bounce(plugin, in, start, {97});
        // Outputs change only at samples on the timeline's grid, and do change there.
        int changes = 0;
        for (const auto& channel : out)
            for (size_t n = 1; n < channel.size(); n++)
                if (channel[n] != channel[n - 1]) {
                    ASSERT_EQ((start + int64_t(n)) % 50, 0) << "sample " << n;
                    changes++;
                }
        EXPECT_GT(changes, 10);
    }
}

TEST_F(Lv2Transport, APositionInsideARunTakesEffectAtItsFrame) {
    const std::string patch = EvolvedPatch(5, 1);
    const Signals in = TestInputs(1500);
    Instance whole(world), cut(world);
    for (Instance* plugin : {&whole, &cut}) {
        ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
        plugin->Control("slot") = 2;
    }
    whole.SendPosition(5003, 1.0f, 137);
    const Signals a = whole.Run(in, {1500});
    const Signals head = cut.Run(Slice(in, 0, 137), {137});
    cut.SendPosition(5003, 1.0f);
    const Signals tail = cut.Run(Slice(in, 137, 1363), {1363});
    Signals b = head;
    for (size_t k = 0; k < b.size(); k++)
        b[k].insert(b[k].end(), tail[k].begin(), tail[k].end());
    std::string where;
    EXPECT_TRUE(SameSamples(a, b, &where)) << where;
}

TEST_F(Lv2Transport, ARelocationWhileRollingKeepsTheNetworksRunning) {
    // Only a start of rolling resets: a loop jumping back while playing carries on.
    const std::string patch = EvolvedPatch(7, 0);
    const Signals in = TestInputs(4000);
    Instance looped(world), fresh(world);
    for (Instance* plugin : {&looped, &fresh})
        ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
    const Signals first = Bounce(looped, in, 0, {512});
    looped.SendPosition(0, 1.0f);
    const Signals again = looped.Run(in, {512});
    std::string where;
    EXPECT_FALSE(SameSamples(first, again, &where)) << "the networks started from rest again";
    EXPECT_TRUE(SameSamples(Bounce(fresh, in, 0, {512}), first, &where)) << where;
}

// A host without a transport (or one that bypasses the plugin) deactivates and activates it:
// LV2's activate resets everything that depends on what the instance played before, so the
// passage after it sounds as on an instance just activated with the same state.
TEST_F(Lv2Transport, AfterDeactivateAndActivateThePassageSoundsAsOnAFreshInstance) {
    const std::string patch = EvolvedPatch(12, 2);
    const Signals in = TestInputs(20000);
    Instance fresh(world), played(world);
    for (Instance* plugin : {&fresh, &played})
        ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
    played.Run(TestInputs(7777), {333});
    lilv_instance_deactivate(played.Get());
    lilv_instance_activate(played.Get());
    const Signals again = played.Run(in, {256});
    std::string where;
    EXPECT_TRUE(SameSamples(again, fresh.Run(in, {256}), &where)) << where;
}

// Some hosts send the position with every block, stopped or not. Stopped, the timeline frame
// stands still while the inputs still play through: the networks go on every 50 samples, as
// with a host that says nothing while stopped, whatever the block size.
TEST_F(Lv2Transport, APositionRepeatedWhileStoppedKeepsTheEvaluationsGoing) {
    const std::string patch = EvolvedPatch(4, 0);
    for (const int block : {32, 64}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const Signals in = TestInputs(block * 100);
        Instance told(world), quiet(world);
        for (Instance* plugin : {&told, &quiet})
            ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
        Signals out(in.size()), expected = quiet.Run(in, {block});
        for (size_t done = 0; done < in[0].size(); done += size_t(block)) {
            told.SendPosition(48000 + 10, 0.0f);
            const Signals part = told.Run(Slice(in, done, size_t(block)), {block});
            for (size_t k = 0; k < out.size(); k++)
                out[k].insert(out[k].end(), part[k].begin(), part[k].end());
        }
        int changes = 0;
        for (const auto& channel : out)
            for (size_t n = 1; n < channel.size(); n++)
                changes += channel[n] != channel[n - 1];
        EXPECT_GT(changes, 0) << "the outputs never changed";
        std::string where;
        EXPECT_TRUE(SameSamples(out, expected, &where)) << where;
    }
}

} // namespace
