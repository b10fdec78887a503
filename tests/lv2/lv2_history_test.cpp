// The history of generations in the LV2 state: saved under a key of its own beside the patch,
// through lilv as a host saves a session, and what a state without it or with a damaged one loads.
#include "Lv2TestHost.h"

#include "core/GenerationHistory.h"
#include "lv2/dendrelURIs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace lv2test;

namespace {

class Lv2History : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }

    static Properties Save(Instance& plugin) { return plugin.SaveAll(); }
    static LV2_State_Status Restore(Instance& plugin, const Properties& p) {
        return plugin.RestoreAll(p);
    }
    uint32_t HistoryKey() { return world.Map().Map(dendrel_lv2::HistoryURI); }
    uint32_t PatchKey() { return world.Map().Map(dendrel_lv2::PatchURI); }
    uint32_t MutationKey() { return world.Map().Map(dendrel_lv2::MutationURI); }

    // A click on one of the trigger controls, as a host's switch makes it.
    static void Click(Instance& plugin, const char* control) {
        float& level = plugin.Control(control);
        level = level > 0.0f ? 0.0f : 1.0f;
        plugin.RunFrames(64);
    }

    World world;
};

TEST_F(Lv2History, AFreshInstanceSavesAnEmptyHistoryAsAChunkBesideItsPatch) {
    Instance plugin(world);
    plugin.RunFrames(64);
    const Properties saved = Save(plugin);
    ASSERT_EQ(saved.count(HistoryKey()), 1u);
    const Property& history = saved.at(HistoryKey());
    EXPECT_EQ(history.type, world.Map().Map(LV2_ATOM__Chunk));
    EXPECT_EQ(history.flags, uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_EQ(history.value, std::string("DNDH\x01\x00\x00\x00\x00", 9));
}

TEST_F(Lv2History, EveryClickAndNewSlotIsAStepNewestLast) {
    Instance plugin(world);
    plugin.RunFrames(64);
    const std::string first = Save(plugin).at(PatchKey()).value;
    Click(plugin, "randomise");
    plugin.Control("slot") = 3;
    plugin.RunFrames(64);
    Click(plugin, "breed");
    plugin.RunFrames(64); // nothing new
    const std::string history = Save(plugin).at(HistoryKey()).value;
    const size_t step = 1 + 4 + 4 * 144;
    ASSERT_EQ(history.size(), 9 + 3 * step);
    EXPECT_EQ(history[5], 3); // undo steps
    // The oldest step is the fresh instance's: slot 0 and its genomes, as its patch text says.
    EXPECT_EQ(history[9], 0);
    std::string bytes;
    for (int k = 0; k < 4 * 144; k++)
        bytes += std::to_string(unsigned(static_cast<unsigned char>(history[9 + 5 + k]))) + " ";
    std::string numbers = first.substr(4, first.size() - 5); // after "1 0 ", before the NUL
    numbers.erase(std::remove(numbers.begin(), numbers.end(), '\n'), numbers.end());
    EXPECT_EQ(bytes, numbers);
    EXPECT_EQ(history[9 + 2 * step], 2); // before the breed: slot 3
}

TEST_F(Lv2History, ASessionSavedAndReopenedThroughLilvKeepsItsHistory) {
    Instance a(world);
    a.RunFrames(64);
    Click(a, "randomise");
    a.Control("slot") = 2;
    a.RunFrames(64);
    Click(a, "breed");
    const Properties before = Save(a);

    LilvState* saved = lilv_state_new_from_instance(
        world.Plugin(), a.Get(), world.Map().MapFeature(), nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, 0, world.Map().Features());
    ASSERT_NE(saved, nullptr);
    char* session =
        lilv_state_to_string(world.Get(), world.Map().MapFeature(), world.Map().UnmapFeature(),
                             saved, "urn:dendrel:test:session", nullptr);
    lilv_state_free(saved);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(std::string(session).find("dendrel#history"), std::string::npos);
    LilvState* loaded = lilv_state_new_from_string(world.Get(), world.Map().MapFeature(), session);
    lilv_free(session);
    ASSERT_NE(loaded, nullptr);
    Instance b(world);
    b.RunFrames(64);
    lilv_state_restore(loaded, b.Get(), nullptr, nullptr, 0, world.Map().Features());
    lilv_state_free(loaded);

    const Properties after = Save(b);
    EXPECT_EQ(after.at(PatchKey()).value, before.at(PatchKey()).value);
    EXPECT_EQ(after.at(HistoryKey()).value, before.at(HistoryKey()).value);
}

TEST_F(Lv2History, AStateWithADamagedHistoryLoadsItsNetworksAndAnEmptyHistory) {
    Instance source(world);
    source.RunFrames(64);
    Click(source, "randomise");
    Click(source, "breed");
    const Properties good = Save(source);
    const std::string empty("DNDH\x01\x00\x00\x00\x00", 9);

    struct Case {
        const char* what;
        void (*damage)(Properties&, uint32_t key, uint32_t chunk);
    };
    const Case cases[] = {
        {"cut short", [](Properties& p, uint32_t key,
                         uint32_t) { p[key].value.resize(p[key].value.size() - 1); }},
        {"another magic", [](Properties& p, uint32_t key, uint32_t) { p[key].value[0] = 'X'; }},
        {"not a chunk",
         [](Properties& p, uint32_t key, uint32_t chunk) { p[key].type = chunk + 1000; }},
        {"empty", [](Properties& p, uint32_t key, uint32_t) { p[key].value.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Properties state = good;
        c.damage(state, HistoryKey(), world.Map().Map(LV2_ATOM__Chunk));
        Instance plugin(world);
        plugin.RunFrames(64);
        Click(plugin, "randomise"); // a history of its own, which the load must not keep
        EXPECT_EQ(Restore(plugin, state), LV2_STATE_SUCCESS);
        const Properties loaded = Save(plugin);
        EXPECT_EQ(loaded.at(PatchKey()).value, good.at(PatchKey()).value);
        EXPECT_EQ(loaded.at(HistoryKey()).value, empty);
    }
}

TEST_F(Lv2History, UndoAndRedoControlsActOncePerClickAndTheSlotControlLetsAnUndoStand) {
    Instance plugin(world);
    plugin.RunFrames(64);
    auto patch = [&] { return Save(plugin).at(PatchKey()).value; };
    const std::string p0 = patch();
    Click(plugin, "randomise");
    const std::string p1 = patch();
    plugin.Control("slot") = 4;
    plugin.RunFrames(64);
    const std::string p2 = patch();
    Click(plugin, "breed");
    const std::string p3 = patch();
    ASSERT_NE(p2, p3);

    struct Step {
        const char* what;
        const char* control;
        float level;
        int runs;
        const std::string& patch;
    };
    const Step steps[] = {
        {"undo switched on", "undo", 1.0f, 2, p2},
        {"still on", "undo", 1.0f, 2, p2},
        {"undo switched off", "undo", 0.0f, 2, p1},
        {"redo switched on", "redo", 1.0f, 2, p2},
        {"redo switched off", "redo", 0.0f, 2, p3},
        {"redo with nothing to redo", "redo", 1.0f, 2, p3},
        {"undo raised for one run", "undo", 1.0f, 1, p2},
        {"...and put back by the host", "undo", 0.0f, 2, p2},
        {"another such press", "undo", 1.0f, 1, p1},
        {"...put back", "undo", 0.0f, 2, p1},
        {"a third", "undo", 1.0f, 1, p0},
        {"...put back", "undo", 0.0f, 2, p0},
        {"undo with nothing to undo", "undo", 1.0f, 2, p0},
    };
    // The slot control stays at 4 throughout: it does not take slot 3 back after an undo.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        plugin.Control(step.control) = step.level;
        for (int r = 0; r < step.runs; r++)
            plugin.RunFrames(64);
        EXPECT_TRUE(patch() == step.patch);
    }
}

TEST_F(Lv2History, AReopenedSessionUndoesWhatWasDoneBeforeItWasSaved) {
    Instance a(world);
    a.RunFrames(64);
    Click(a, "randomise");
    const std::string beforeBreed = Save(a).at(PatchKey()).value;
    Click(a, "breed");
    const Properties session = Save(a);

    Instance b(world);
    b.RunFrames(64);
    ASSERT_EQ(Restore(b, session), LV2_STATE_SUCCESS);
    b.RunFrames(64);
    Click(b, "undo");
    EXPECT_EQ(Save(b).at(PatchKey()).value, beforeBreed);
    Click(b, "redo");
    EXPECT_EQ(Save(b).at(PatchKey()).value, session.at(PatchKey()).value);
}

// What the user clicks in round r: one of the four switches, or another slot.
void Act(Instance& plugin, int r) {
    const char* switches[] = {"randomise", "breed", "undo", "undo", "redo"};
    if (r % 6 == 5) {
        plugin.Control("slot") = float(1 + r % 4);
    } else {
        float& level = plugin.Control(switches[r % 6]);
        level = level > 0.0f ? 0.0f : 1.0f;
    }
}

TEST_F(Lv2History, RunsWithEveryActionAllocateNothingEvenWithAFullHistory) {
    Instance plugin(world);
    plugin.RunFrames(64);
    for (int r = 0; r < 2 * 256; r++) { // past the bound
        Click(plugin, "randomise");
        plugin.RunFrames(64);
    }
    allocation_counter::Start();
    for (int r = 0; r < 300; r++) {
        Act(plugin, r);
        plugin.RunFrames(r % 2 ? 1 : 256);
    }
    EXPECT_EQ(allocation_counter::Stop(), 0);
}

// A host may save while the audio thread runs and acts: every save is a whole patch and a whole
// history, whatever the run was doing meanwhile.
TEST_F(Lv2History, SavesOnAnotherThreadWhileRunsActAreAlwaysWhole) {
    const uint32_t historyKey = HistoryKey(), patchKey = PatchKey();
    Instance plugin(world);
    plugin.RunFrames(64);
    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    int broken = 0;
    std::thread saver([&] {
        GenerationHistory parsed;
        while (!done.load()) {
            Properties p = plugin.SaveAll();
            const std::string& h = p[historyKey].value;
            std::istringstream text(p[patchKey].value);
            int numbers = 0;
            for (int n; text >> n;)
                numbers++;
            if (!parsed.Deserialise(h.data(), h.size()) || numbers != 578)
                broken++;
            saves++;
        }
    });
    // However the threads are scheduled, the saves meet runs that act.
    for (int r = 0; r < 3000 || saves.load() < 20; r++) {
        Act(plugin, r);
        plugin.RunFrames(64);
    }
    done = true;
    saver.join();
    EXPECT_GE(saves.load(), 20);
    EXPECT_EQ(broken, 0);
}

// The four genomes of a patch text, as bytes.
std::string GenomesOfText(const std::string& text) {
    std::istringstream s(text);
    int version = 0, slot = 0;
    s >> version >> slot;
    std::string genomes;
    for (int b; s >> b;)
        genomes += char(b);
    return genomes;
}

// A save during an undo or a redo holds every generation the user went through exactly once:
// the patch one of them, the history the others. Each generation is told apart by its genomes.
TEST_F(Lv2History, SavesDuringUndoAndRedoHoldEveryGenerationExactlyOnce) {
    const uint32_t historyKey = HistoryKey(), patchKey = PatchKey();
    constexpr size_t Step = GenerationHistory::StepBytes, Genomes = 4 * 144;
    Instance plugin(world);
    plugin.RunFrames(64);
    std::multiset<std::string> generations;
    generations.insert(GenomesOfText(Save(plugin).at(patchKey).value));
    constexpr int Randomised = 6;
    for (int k = 0; k < Randomised; k++) {
        Click(plugin, "randomise");
        plugin.RunFrames(64); // held for more than one run, so that switching off clicks again
        generations.insert(GenomesOfText(Save(plugin).at(patchKey).value));
    }
    ASSERT_EQ(std::set<std::string>(generations.begin(), generations.end()).size(),
              size_t(Randomised + 1));

    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    int mixed = 0;
    std::thread saver([&] {
        while (!done.load()) {
            Properties p = plugin.SaveAll();
            std::multiset<std::string> held;
            held.insert(GenomesOfText(p[patchKey].value));
            const std::string& h = p[historyKey].value;
            for (size_t at = GenerationHistory::HeaderBytes; at + Step <= h.size(); at += Step)
                held.insert(h.substr(at + 5, Genomes));
            if (held != generations)
                mixed++;
            saves++;
        }
    });
    // Back to the first generation and forward to the last, a click every other run, until
    // the saves have met enough of them however the threads are scheduled.
    for (int r = 0; r < 3000 || saves.load() < 50; r++) {
        float& level = plugin.Control(r / Randomised % 2 ? "redo" : "undo");
        level = level > 0.0f ? 0.0f : 1.0f;
        plugin.RunFrames(64);
        plugin.RunFrames(64);
    }
    done = true;
    saver.join();
    EXPECT_EQ(mixed, 0) << "of " << saves.load() << " saves";
}

// A user who evolved networks for an hour picks a preset from the host's menu to hear it; the
// host restores the preset's state, which has no history. Undo must bring the evolved networks
// back, as it does after a patch load in the module.
TEST_F(Lv2History, AStateWithoutAHistoryIsOneStepOnTheInstancesOwnUnlessThatIsEmpty) {
    Instance source(world);
    source.RunFrames(64);
    Click(source, "randomise");
    Properties state = Save(source);
    state.erase(HistoryKey());
    const std::string empty("DNDH\x01\x00\x00\x00\x00", 9);

    // Never the user's networks: nothing to undo, as before any click.
    Instance fresh(world);
    fresh.RunFrames(64);
    ASSERT_EQ(Restore(fresh, state), LV2_STATE_SUCCESS);
    EXPECT_EQ(Save(fresh).at(HistoryKey()).value, empty) << "saved before the next run";
    fresh.RunFrames(64);
    EXPECT_EQ(Save(fresh).at(HistoryKey()).value, empty);

    // With a history of its own, the load is one step more; saved before the run that applies
    // it and after, the same.
    Instance evolved(world);
    evolved.RunFrames(64);
    Click(evolved, "randomise");
    Click(evolved, "breed");
    const Properties before = Save(evolved);
    ASSERT_EQ(Restore(evolved, state), LV2_STATE_SUCCESS);
    const Properties waiting = Save(evolved);
    evolved.RunFrames(64);
    const Properties after = Save(evolved);
    EXPECT_EQ(after.at(PatchKey()).value, state.at(PatchKey()).value);
    EXPECT_EQ(waiting.at(PatchKey()).value, after.at(PatchKey()).value);
    EXPECT_EQ(waiting.at(HistoryKey()).value, after.at(HistoryKey()).value);
    EXPECT_EQ(after.at(HistoryKey()).value.size(),
              before.at(HistoryKey()).value.size() + GenerationHistory::StepBytes);
    Click(evolved, "undo");
    EXPECT_EQ(Save(evolved).at(PatchKey()).value, before.at(PatchKey()).value);
    EXPECT_EQ(Save(evolved).at(HistoryKey()).value.size(),
              after.at(HistoryKey()).value.size());
}

TEST_F(Lv2History, APresetLoadedOverEvolvedNetworksCanBeUndone) {
    Instance plugin(world);
    plugin.RunFrames(64);
    Click(plugin, "randomise");
    Click(plugin, "breed");
    const std::string evolved = Save(plugin).at(PatchKey()).value;

    LilvNode* presetClass = lilv_new_uri(world.Get(), "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNodes* presets = lilv_plugin_get_related(world.Plugin(), presetClass);
    lilv_node_free(presetClass);
    ASSERT_GE(lilv_nodes_size(presets), 1u);
    const LilvNode* uri = lilv_nodes_get(presets, lilv_nodes_begin(presets));
    lilv_world_load_resource(world.Get(), uri);
    LilvState* preset = lilv_state_new_from_world(world.Get(), world.Map().MapFeature(), uri);
    lilv_nodes_free(presets);
    ASSERT_NE(preset, nullptr);
    lilv_state_restore(preset, plugin.Get(), nullptr, nullptr, 0, world.Map().Features());
    lilv_state_free(preset);
    plugin.RunFrames(64);
    ASSERT_NE(Save(plugin).at(PatchKey()).value, evolved) << "the preset did not load";

    Click(plugin, "undo");
    EXPECT_TRUE(Save(plugin).at(PatchKey()).value == evolved)
        << "undo after the preset did not bring the evolved networks back";
}

} // namespace
