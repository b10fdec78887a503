// The plugin's side of the editor link, through lilv as a host drives it: messages on the
// control port act in their order, the notify port carries the patch whenever it changes and the
// live values at a bounded rate, and run stays free of allocation throughout.
#include "../Lv2TestHost.h"
#include "tests/support/AllocationCounter.h"

#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

using namespace dendrel_ui;
using namespace lv2test;

namespace {

struct Patch {
    int slot = -1;
    std::vector<int> genomes; // PatchGenomeBytes numbers, slot 0 first
    const int* Genome(int n) const { return genomes.data() + n * GenomeBytes; }
};

Patch parse(const std::string& text) {
    std::istringstream s(text);
    Patch p;
    int version = 0;
    s >> version >> p.slot;
    p.genomes.resize(PatchGenomeBytes);
    for (int& g : p.genomes)
        s >> g;
    return p;
}

bool same_genome(const Patch& p, int a, int b) {
    return std::equal(p.Genome(a), p.Genome(a) + GenomeBytes, p.Genome(b));
}

class UiLinkTest : public ::testing::Test {
protected:
    // Each case but the first few plays an editor that has just opened.
    void SetUp() override {
        ASSERT_NE(world.Plugin(), nullptr);
        Send(UiMessage::UiOn);
    }

    void Send(UiMessage::Kind kind, int slot = 0, int percent = 0, int editor = 0) {
        UiMessage m;
        m.kind = kind;
        m.slot = slot;
        m.percent = percent;
        m.editor = editor;
        alignas(8) uint8_t buffer[256];
        LV2_Atom_Forge forge;
        messages.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        ASSERT_TRUE(messages.Write(&forge, m));
        plugin.Send(reinterpret_cast<const LV2_Atom*>(buffer));
    }

    // The messages of the last run, by kind.
    std::vector<UiMessage> Notified(UiMessage::Kind kind) {
        std::vector<UiMessage> found;
        notifications = plugin.Notifications();
        for (const auto& event : notifications) {
            const UiMessage m = messages.Read(reinterpret_cast<const LV2_Atom*>(event.data()));
            EXPECT_NE(m.kind, UiMessage::Unknown) << "the plugin wrote a message it cannot read";
            if (m.kind == kind)
                found.push_back(m);
        }
        return found;
    }

    World world;
    Instance plugin{world};
    UiMessages messages{world.Map().MapFeature()};
    std::vector<std::vector<uint8_t>> notifications;
};

// What a host sees of the plugin without an editor: a second of runs with the slot changed,
// a randomise and a restore, and not one event on the notify port; then an editor that opens,
// is sent the state and the live values, and closes.
TEST(UiLinkAlone, WithoutAnEditorTheNotifyPortStaysEmptyAndBetweenOnAndOffItStreams) {
    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    Instance plugin(world);
    UiMessages messages(world.Map().MapFeature());
    auto send = [&](UiMessage::Kind kind) {
        UiMessage m;
        m.kind = kind;
        alignas(8) uint8_t buffer[64];
        LV2_Atom_Forge forge;
        messages.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        ASSERT_TRUE(messages.Write(&forge, m));
        plugin.Send(reinterpret_cast<const LV2_Atom*>(buffer));
    };
    // A second of blocks of 256, counting events by kind.
    auto second = [&](int* patches, int* activity) {
        *patches = *activity = 0;
        for (int n = 0; n < int(Rate) / 256; n++) {
            if (n == 40)
                plugin.Control("slot") = plugin.Control("slot") == 3.0f ? 2.0f : 3.0f;
            if (n == 80)
                plugin.Control("randomise") = 1;
            plugin.RunFrames(256);
            for (const auto& event : plugin.Notifications()) {
                const UiMessage m = messages.Read(reinterpret_cast<const LV2_Atom*>(event.data()));
                *patches += m.kind == UiMessage::Patch;
                *activity += m.kind == UiMessage::Activity;
            }
        }
        plugin.Control("randomise") = 0;
    };
    int patches = 0, activity = 0;
    ASSERT_EQ(plugin.RestoreText(EvolvedPatch(3, 1)), LV2_STATE_SUCCESS);
    second(&patches, &activity);
    std::printf("no editor: %d patch and %d live-value events in a second\n", patches, activity);
    EXPECT_EQ(patches + activity, 0);

    send(UiMessage::UiOn);
    second(&patches, &activity);
    std::printf("editor on: %d patch and %d live-value events in a second\n", patches, activity);
    EXPECT_EQ(patches, 3) << "the state at once, then the new slot and the randomise";
    EXPECT_GE(activity, 40) << "about 60 a second, in whole blocks";

    send(UiMessage::UiOff);
    second(&patches, &activity);
    EXPECT_EQ(patches + activity, 0) << "after off";

    // A request without an editor on is answered once, and starts no stream.
    send(UiMessage::StateRequest);
    second(&patches, &activity);
    EXPECT_EQ(patches, 1);
    EXPECT_EQ(activity, 0);
}

// An editor destroyed without a word leaves a host whose buffer towards it fills up: the plugin
// notices the notify port staying too small for the live values and stops.
TEST(UiLinkAlone, ANotifyPortThatStaysFullStopsTheStream) {
    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    Instance plugin(world);
    UiMessages messages(world.Map().MapFeature());
    UiMessage on;
    on.kind = UiMessage::UiOn;
    alignas(8) uint8_t buffer[64];
    LV2_Atom_Forge forge;
    messages.InitForge(&forge);
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    ASSERT_TRUE(messages.Write(&forge, on));
    plugin.Send(reinterpret_cast<const LV2_Atom*>(buffer));
    plugin.RunFrames(256);
    ASSERT_FALSE(plugin.Notifications().empty());
    // Room for an empty sequence and little more: no live values fit.
    plugin.NotifyRoom(64);
    int squeezed = 0;
    for (int n = 0; n < 2 * int(Rate) / 256; n++) {
        plugin.RunFrames(256);
        squeezed += int(plugin.Notifications().size());
    }
    EXPECT_EQ(squeezed, 0) << "live values cut short to fit";
    plugin.NotifyRoom(0);
    int events = 0;
    for (int n = 0; n < int(Rate) / 256; n++) {
        plugin.RunFrames(256);
        events += int(plugin.Notifications().size());
    }
    EXPECT_EQ(events, 0) << "still streaming to an editor that is gone";
}

TEST_F(UiLinkTest, FirstRunSendsThePatchAsSavedAndLaterRunsOnlyWhenItChanges) {
    plugin.RunFrames(64);
    const auto sent = Notified(UiMessage::Patch);
    ASSERT_EQ(sent.size(), 1u);
    const Patch saved = parse(plugin.SavedText());
    EXPECT_EQ(sent[0].slot, saved.slot);
    EXPECT_EQ(sent[0].percent, 2) << "the mutation control's default";
    for (int k = 0; k < PatchGenomeBytes; k++)
        ASSERT_EQ(sent[0].genomes[k], saved.genomes[size_t(k)]) << "byte " << k;

    plugin.RunFrames(64);
    EXPECT_TRUE(Notified(UiMessage::Patch).empty());
    plugin.Control("slot") = 2.0f;
    plugin.RunFrames(64);
    const auto moved = Notified(UiMessage::Patch);
    ASSERT_EQ(moved.size(), 1u) << "a change through the host's port reaches the editor";
    EXPECT_EQ(moved[0].slot, 1);
}

TEST_F(UiLinkTest, SelectThenBreedInOneBlockBreedsFromTheSelectedSlot) {
    plugin.RunFrames(64);
    const Patch before = parse(plugin.SavedText());
    Send(UiMessage::Mutation, 0, 0);
    Send(UiMessage::Select, 2);
    Send(UiMessage::Breed);
    plugin.RunFrames(64);
    const Patch after = parse(plugin.SavedText());
    EXPECT_EQ(after.slot, 2);
    for (int n = 0; n < NumSlots; n++)
        EXPECT_TRUE(std::equal(after.Genome(n), after.Genome(n) + GenomeBytes, before.Genome(2)))
            << "slot " << n << " is not a copy of slot 2 at 0 percent";
    const auto sent = Notified(UiMessage::Patch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].slot, 2);
    EXPECT_EQ(sent[0].percent, 0);
    EXPECT_EQ(sent[0].genomes[0], after.genomes[0]);
}

// Undo steps in the saved history: one per randomise, breed or new slot acted on.
int StepsSaved(Instance& plugin, World& world) {
    const Properties p = plugin.SaveAll();
    const std::string& h = p.at(world.Map().Map(dendrel_lv2::HistoryURI)).value;
    return static_cast<unsigned char>(h[5]) | static_cast<unsigned char>(h[6]) << 8;
}

// An editor or host gone wrong floods the control port: each run acts on one randomise, breed,
// undo or redo, the next ones wait in their order, and what does not fit in the wait is dropped.
TEST_F(UiLinkTest, AFloodOfMessagesActsOnOneRandomiseBreedUndoOrRedoPerRun) {
    plugin.RunFrames(64);
    for (int k = 0; k < 1000; k++)
        Send(UiMessage::Randomise);
    std::vector<int> steps;
    for (int r = 0; r < 70; r++) {
        plugin.RunFrames(256);
        steps.push_back(StepsSaved(plugin, world));
    }
    // One acted on as it came, 64 waiting.
    std::vector<int> expected;
    for (int r = 1; r <= 70; r++)
        expected.push_back(std::min(r, 65));
    EXPECT_EQ(steps, expected);
}

TEST_F(UiLinkTest, ClicksWaitingAtARestoreDoNotActOnTheRestoredState) {
    Instance source(world);
    source.RunFrames(64);
    const Properties state = source.SaveAll();
    plugin.RunFrames(64);
    for (int k = 0; k < 10; k++)
        Send(UiMessage::Randomise);
    plugin.RunFrames(64);
    ASSERT_EQ(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
    for (int r = 0; r < 12; r++)
        plugin.RunFrames(64);
    const Properties after = plugin.SaveAll();
    EXPECT_TRUE(after == state) << StepsSaved(plugin, world) << " steps after the restore";
}

TEST_F(UiLinkTest, ActionsThatWaitKeepTheirOrderWithASlotAndARate) {
    plugin.RunFrames(64);
    Send(UiMessage::Mutation, 0, 0);
    Send(UiMessage::Randomise);
    Send(UiMessage::Randomise);
    Send(UiMessage::Select, 2);
    Send(UiMessage::Breed);
    plugin.RunFrames(64);
    EXPECT_EQ(parse(plugin.SavedText()).slot, 0) << "the slot came before its turn";
    plugin.RunFrames(64);
    const Patch beforeBreed = parse(plugin.SavedText());
    EXPECT_EQ(beforeBreed.slot, 2);
    EXPECT_FALSE(same_genome(beforeBreed, 0, 2));
    plugin.RunFrames(64);
    const Patch after = parse(plugin.SavedText());
    for (int n = 0; n < NumSlots; n++)
        EXPECT_TRUE(
            std::equal(after.Genome(n), after.Genome(n) + GenomeBytes, beforeBreed.Genome(2)))
            << "slot " << n << " is not a copy of slot 2 at 0 percent";
    EXPECT_EQ(StepsSaved(plugin, world), 4);
}

TEST_F(UiLinkTest, MutationPercentArrivesExactly) {
    plugin.RunFrames(64);
    for (int percent = 0; percent <= MaxPercent; percent++) {
        Send(UiMessage::Mutation, 0, percent);
        plugin.RunFrames(16);
        const auto sent = Notified(UiMessage::Patch);
        if (percent == 2)
            continue; // unchanged from the default: nothing to send
        ASSERT_EQ(sent.size(), 1u) << percent;
        EXPECT_EQ(sent[0].percent, percent);
    }
}

TEST_F(UiLinkTest, UndoAndRedoFromTheEditorTakeARandomiseBackAndForth) {
    plugin.RunFrames(64);
    const std::string before = plugin.SavedText();
    Send(UiMessage::Randomise);
    plugin.RunFrames(64);
    const std::string randomised = plugin.SavedText();
    ASSERT_NE(randomised, before);
    Send(UiMessage::Undo);
    plugin.RunFrames(64);
    EXPECT_EQ(plugin.SavedText(), before);
    EXPECT_EQ(Notified(UiMessage::Patch).size(), 1u) << "the editor hears of the undo";
    Send(UiMessage::Redo);
    plugin.RunFrames(64);
    EXPECT_EQ(plugin.SavedText(), randomised);
    Send(UiMessage::Redo); // nothing to redo
    plugin.RunFrames(64);
    EXPECT_EQ(plugin.SavedText(), randomised);
}

// Each undo or redo is answered with a patch that counts it, also one that finds nothing to take:
// the editor tells by the count which answer is the last it waits for.
TEST_F(UiLinkTest, EveryUndoAndRedoIsAnsweredWithAPatchThatCountsIt) {
    plugin.RunFrames(64);
    Send(UiMessage::Randomise);
    plugin.RunFrames(64);
    auto patch = Notified(UiMessage::Patch);
    ASSERT_EQ(patch.size(), 1u);
    const int undos = patch[0].undos;
    EXPECT_GE(undos, 0);
    const UiMessage::Kind steps[] = {UiMessage::Undo, UiMessage::Undo, UiMessage::Redo,
                                     UiMessage::Redo};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        Send(steps[k]);
        plugin.RunFrames(64);
        patch = Notified(UiMessage::Patch);
        ASSERT_EQ(patch.size(), 1u);
        EXPECT_EQ(patch[0].undos, undos + k + 1);
    }
    plugin.RunFrames(64);
    EXPECT_TRUE(Notified(UiMessage::Patch).empty());
}

// The editor counts the undos it asked for and moves the host's slot and rate controls only at
// the answer to the last one. An undo the plugin drops (the queue full, or waiting at a restore)
// must still be counted, or every later answer looks stale to the editor and the host's
// controls stop following undo.
TEST_F(UiLinkTest, UndosDroppedUnactedAreStillAnswered) {
    Instance source(world);
    source.RunFrames(64);
    const Properties state = source.SaveAll();
    plugin.RunFrames(64);
    const int undos = Notified(UiMessage::Patch).at(0).undos;
    struct Case {
        const char* what;
        int asked;
        bool restore;
    };
    int expected = undos;
    for (const Case& c :
         {Case{"a flood past the queue", 80, false}, Case{"waiting at a restore", 5, true}}) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < c.asked; k++)
            Send(k % 2 ? UiMessage::Redo : UiMessage::Undo);
        plugin.RunFrames(64);
        if (c.restore) {
            ASSERT_EQ(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
        }
        expected += c.asked;
        int last = -1;
        for (int r = 0; r < 100; r++) {
            plugin.RunFrames(64);
            for (const UiMessage& m : Notified(UiMessage::Patch))
                last = m.undos;
        }
        EXPECT_EQ(last, expected) << "undos and redos counted, of " << expected - undos
                                  << " asked since the start";
    }
}

TEST_F(UiLinkTest, RandomiseChangesAllFourGenomes) {
    plugin.RunFrames(64);
    const Patch before = parse(plugin.SavedText());
    Send(UiMessage::Randomise);
    plugin.RunFrames(64);
    const Patch after = parse(plugin.SavedText());
    for (int n = 0; n < NumSlots; n++)
        EXPECT_FALSE(std::equal(after.Genome(n), after.Genome(n) + GenomeBytes, before.Genome(n)))
            << "slot " << n;
    EXPECT_FALSE(same_genome(after, 0, 1));
    EXPECT_EQ(Notified(UiMessage::Patch).size(), 1u);
}

TEST_F(UiLinkTest, StateRequestAndRestoreEachBringThePatchAtTheNextRun) {
    plugin.RunFrames(64);
    plugin.RunFrames(64);
    ASSERT_TRUE(Notified(UiMessage::Patch).empty());
    Send(UiMessage::StateRequest);
    plugin.RunFrames(64);
    EXPECT_EQ(Notified(UiMessage::Patch).size(), 1u);

    const std::string text = EvolvedPatch(7, 3);
    ASSERT_EQ(plugin.RestoreText(text), LV2_STATE_SUCCESS);
    plugin.RunFrames(64);
    const auto sent = Notified(UiMessage::Patch);
    ASSERT_EQ(sent.size(), 1u);
    const Patch restored = parse(text);
    EXPECT_EQ(sent[0].slot, 3);
    for (int k = 0; k < PatchGenomeBytes; k++)
        ASSERT_EQ(sent[0].genomes[k], restored.genomes[size_t(k)]) << "byte " << k;
}

TEST_F(UiLinkTest, LiveValuesGoOutAtMostSixtyTimesASecondAndFollowTheNetworks) {
    const int block = 64;
    int count = 0;
    std::vector<float> first, last;
    for (int n = 0; n < int(Rate); n += block) {
        for (int k = 0; k < Channels; k++)
            for (int i = 0; i < block; i++)
                plugin.InputBuffer(k)[i] = float(((n + i) % 97) / 97.0 - 0.5);
        plugin.RunFrames(block);
        for (const UiMessage& m : Notified(UiMessage::Activity)) {
            count++;
            last.assign(m.values, m.values + ActivityValues);
            if (first.empty())
                first = last;
        }
    }
    EXPECT_LE(count, 60);
    EXPECT_GE(count, 50);
    EXPECT_NE(first, last) << "the live values never changed";
}

TEST_F(UiLinkTest, RunAllocatesNothingAndMapsNoUriWhileHandlingMessagesAndNotifying) {
    const UiMessage::Kind kinds[] = {
        UiMessage::Select, UiMessage::Mutation, UiMessage::Randomise,   UiMessage::Breed,
        UiMessage::Undo,   UiMessage::Redo,     UiMessage::StateRequest};
    long allocations = 0;
    long maps = 0;
    for (int round = 0; round < 42; round++) {
        Send(kinds[round % 7], round % NumSlots, round % 100);
        const long before = world.Map().PluginCalls();
        allocation_counter::Start();
        plugin.RunFrames(round % 3 == 0 ? 1 : 512);
        allocations += allocation_counter::Stop();
        maps += world.Map().PluginCalls() - before;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(maps, 0);
}

// A host showing its generic controls (jalv.gtk3 -g) gets the notify port's events with no
// editor to take them, and prints "Unknown object type?" for each, about 45 lines a second
// on a JACK server at 1024 frames. Live values go out only while an editor has said it is open.
TEST_F(UiLinkTest, NoLiveValuesGoOutUntilAnEditorSaysItIsOn) {
    // The fixture's editor closes before the first run: nobody listens, as under generic controls.
    Send(UiMessage::UiOff);
    int before = 0;
    for (int n = 0; n < int(Rate); n += 1024) {
        plugin.RunFrames(1024);
        before += int(Notified(UiMessage::Activity).size());
    }
    EXPECT_EQ(before, 0) << "live values in a second with no editor open";
    Send(UiMessage::UiOn);
    int after = 0;
    for (int n = 0; n < int(Rate); n += 1024) {
        plugin.RunFrames(1024);
        after += int(Notified(UiMessage::Activity).size());
    }
    EXPECT_GE(after, 40) << "live values in a second with an editor open";
}

// Two editors of one instance (a host may open the plugin's editor twice): one closing leaves the
// other live. An editor says it is on again and again while it waits for the state, and once off.
TEST_F(UiLinkTest, LiveValuesGoOutWhileAnyEditorIsOn) {
    Send(UiMessage::UiOff);
    auto liveInASecond = [&] {
        int count = 0;
        for (int n = 0; n < int(Rate); n += 1024) {
            plugin.RunFrames(1024);
            count += int(Notified(UiMessage::Activity).size());
        }
        return count;
    };
    const int a = 11, b = 22;
    for (int k = 0; k < 3; k++)
        Send(UiMessage::UiOn, 0, 0, a);
    Send(UiMessage::UiOn, 0, 0, b);
    EXPECT_GE(liveInASecond(), 40) << "with both editors on";
    Send(UiMessage::UiOff, 0, 0, b);
    EXPECT_GE(liveInASecond(), 40) << "with one editor closed and the other still on";
    Send(UiMessage::UiOff, 0, 0, a);
    EXPECT_EQ(liveInASecond(), 0) << "with both editors closed";
}

} // namespace
