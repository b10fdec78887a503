// Restoring a state as hosts do it: lilv restores the plugin's properties and then sets the
// control ports saved beside them; other hosts set the controls first. Either way the state
// wins over stale control levels, and a state that is refused changes nothing at all.
#include "Lv2TestHost.h"

#include "core/GenerationHistory.h"
#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

// A property's value, or "(none)".
std::string Value(const Properties& p, uint32_t key) {
    // A missing property compares equal to another missing one, so a before-and-after check also
    // holds when neither save wrote the property.
    auto found = p.find(key);
    return found == p.end() ? "(none)" : found->second.value;
}

// lilv calls this for the control ports while it builds a state. The returned pointer has to stay
// valid after the return, hence the static. The next call overwrites it, so one value must be used
// before the next is asked for.
const void* port_value(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* plugin = static_cast<Instance*>(user);
    static float value;
    value = plugin->Control(symbol);
    *size = sizeof(float);
    *type = plugin->FloatType();
    return &value;
}

// The counterpart for lilv_state_restore, which hands over one saved port at a time. The type is
// passed on because a number read back from text need not arrive as a float. Nothing runs here:
// the level just lies in the control until the next run.
void set_port_value(const char* symbol, void* user, const void* value, uint32_t, uint32_t type) {
    auto* plugin = static_cast<Instance*>(user);
    plugin->Control(symbol) = plugin->AsFloat(value, type);
}

// The tests create their instances as locals from the fixture's world, so the instances are gone
// before the world is. Instances of one world also share its URID map, which lets properties saved
// by one be restored into another or compared by key.
class Lv2State : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    LV2_URID U(const char* uri) { return world.Map().Map(uri); }
    // A click is a change of level in either direction: a control at 0 goes to 1, one left at 1
    // goes to 0. The run afterwards lets the plugin see the new level; without it, two clicks in a
    // row would cancel out unnoticed.
    static void Click(Instance& plugin, const char* control) {
        float& level = plugin.Control(control);
        level = level > 0.0f ? 0.0f : 1.0f;
        plugin.RunFrames(64);
    }
    // A session through lilv: the plugin's properties and every control's level, as text.
    std::string Session(Instance& plugin) {
        // The four nulls after the map are the directories lilv would use for files belonging to a
        // state; none are used here. The plugin instance travels as user data to port_value.
        LilvState* state = lilv_state_new_from_instance(
            world.Plugin(), plugin.Get(), world.Map().MapFeature(), nullptr, nullptr, nullptr,
            nullptr, port_value, &plugin, 0, world.Map().Features());
        EXPECT_NE(state, nullptr);
        // The text is a separate allocation that must go back through lilv_free, so the state can
        // be freed first. A null text becomes an empty string, on which the callers' searches in
        // the session fail.
        char* text =
            lilv_state_to_string(world.Get(), world.Map().MapFeature(), world.Map().UnmapFeature(),
                                 state, "urn:dendrel:test:s", nullptr);
        lilv_state_free(state);
        const std::string session = text ? text : "";
        lilv_free(text);
        return session;
    }
    void Reopen(Instance& plugin, const std::string& session) {
        LilvState* state =
            lilv_state_new_from_string(world.Get(), world.Map().MapFeature(), session.c_str());
        // In a helper, ASSERT leaves only the helper, so the calling test goes on; its own checks
        // of the control levels then show that nothing was restored.
        ASSERT_NE(state, nullptr);
        lilv_state_restore(state, plugin.Get(), set_port_value, &plugin, 0, world.Map().Features());
        lilv_state_free(state);
    }
    World world;
};

// The host's slot control selects slot 3 and its mutation control sets 9 %; an undo takes both
// back (to slot 1 at 2 %) while the host's controls stay at 3 and 9. Reopened, the session plays
// what was saved and can still redo.
TEST_F(Lv2State, AReopenedSessionIsTheSavedStateWhateverTheControlsSavedBesideIt) {
    Instance a(world);
    a.RunFrames(64);
    Click(a, "randomise");
    // The slot control counts from 1 while the patch text counts from 0: level 3 is saved as 2.
    a.Control("slot") = 3;
    a.RunFrames(64);
    a.Control("mutation") = 9;
    a.RunFrames(64);
    Click(a, "undo");
    const Properties saved = a.SaveAll();
    // The patch text begins with its version and then the current slot, so "1 0 " means version 1
    // with the first slot selected: the undo took the slot back.
    ASSERT_EQ(Value(saved, U(dendrel_lv2::PatchURI)).substr(0, 4), "1 0 ");
    const std::string session = Session(a);
    // Without port levels in the session there would be nothing stale for the restored state to
    // win over, and the test would prove nothing.
    ASSERT_NE(session.find("\"slot\""), std::string::npos) << session;

    Instance b(world);
    // Running before the reopening lets the instance see its initial levels, so the 3 and 9 set
    // later arrive as changed levels.
    b.RunFrames(64);
    Reopen(b, session);
    ASSERT_EQ(b.Control("slot"), 3.0f);
    ASSERT_EQ(b.Control("mutation"), 9.0f);
    // Several runs, so that a stale level acting later than the first block would show too.
    for (int r = 0; r < 3; r++)
        b.RunFrames(64);
    const Properties reopened = b.SaveAll();
    for (const char* key :
         {dendrel_lv2::PatchURI, dendrel_lv2::MutationURI, dendrel_lv2::HistoryURI}) {
        SCOPED_TRACE(key);
        // Comparing inside EXPECT_TRUE keeps the long and partly binary values out of the failure
        // message, which prints just the first four characters of the patch.
        EXPECT_TRUE(Value(reopened, U(key)) == Value(saved, U(key)))
            << "saved patch begins \"" << Value(saved, U(dendrel_lv2::PatchURI)).substr(0, 4)
            << "\", reopened \"" << Value(reopened, U(dendrel_lv2::PatchURI)).substr(0, 4) << "\"";
    }
    // The redo step survived: slot 3 at 9 % comes back.
    Click(b, "redo");
    EXPECT_EQ(b.SavedText().substr(0, 4), "1 2 ");
    // A control moved after the reopening acts again.
    b.Control("slot") = 4;
    b.RunFrames(64);
    EXPECT_EQ(b.SavedText().substr(0, 4), "1 3 ");
}

TEST_F(Lv2State, AStateWithoutARateTakesTheMutationControlsLevel) {
    Instance a(world);
    a.RunFrames(64);
    Properties old = a.SaveAll();
    // Everything else stays valid, so the restore must succeed and only the rate is left open for
    // the control to fill.
    old.erase(U(dendrel_lv2::MutationURI));
    Instance b(world);
    ASSERT_EQ(b.RestoreAll(old), LV2_STATE_SUCCESS);
    b.Control("mutation") = 37;
    b.RunFrames(64);
    const Properties after = b.SaveAll();
    int32_t rate = 0;
    const std::string saved = Value(after, U(dendrel_lv2::MutationURI));
    // The rate is saved as the raw bytes of an int32_t. The minimum keeps a shorter value from
    // being read past its end; bytes not copied stay 0.
    std::memcpy(&rate, saved.data(), std::min<size_t>(4, saved.size()));
    EXPECT_EQ(rate, 37);
}

// What lilv calls around restore, in both orders hosts use: the saved controls' levels set
// before the restore or after it, then runs. The levels are switches left on, a clicked undo
// and another slot and rate: none may act, whether the state is taken or refused.
TEST_F(Lv2State, ARefusedStateLeavesTheInstanceExactlyAsItWasWithItsSwitchesAtRest) {
    // The source collects several steps before saving, because the cases below that damage the
    // history's first step need one to be there.
    Instance source(world);
    source.RunFrames(64);
    Click(source, "randomise");
    Click(source, "breed");
    source.Control("slot") = 2;
    source.RunFrames(64);
    Click(source, "undo");
    const Properties good = source.SaveAll();
    const uint32_t patch = U(dendrel_lv2::PatchURI), rate = U(dendrel_lv2::MutationURI);
    const uint32_t history = U(dendrel_lv2::HistoryURI);
    const std::string text = good.at(patch).value;

    // The saved patch value includes its terminating null, so the null is added here too. Passing
    // the whole saved text plus "more" therefore puts bytes behind the first null.
    auto setText = [patch](std::string t) {
        return [patch, t](Properties& p) { p[patch].value = t + '\0'; };
    };
    // Replaces the number at an index, counted from 0 across spaces and line ends: 0 is the
    // version, 1 the slot, and genome numbers follow. In a text beginning "1 0 ", index 1 moves to
    // offset 2, and "4" makes it "1 4 ". The original null is kept, so none is added.
    auto setNumber = [patch, text](int index, const std::string& value) {
        return [patch, text, index, value](Properties& p) {
            size_t at = 0;
            for (int k = 0; k < index; k++)
                at = text.find_first_of(" \n", at) + 1;
            std::string t = text;
            t.replace(at, t.find_first_of(" \n", at) - at, value);
            p[patch].value = t;
        };
    };
    auto setRate = [rate](int32_t v) {
        return [rate, v](Properties& p) {
            p[rate].value.assign(reinterpret_cast<const char*>(&v), 4);
        };
    };
    // The rate of the history's first step.
    auto setStepRate = [history](int32_t v) {
        return [history, v](Properties& p) {
            // A step starts right after the header with one byte for its slot, followed by four
            // for its rate. Overwriting in place keeps the length, so only the rate is wrong.
            p[history].value.replace(GenerationHistory::HeaderBytes + 1, 4,
                                     reinterpret_cast<const char*>(&v), 4);
        };
    };
    const uint32_t chunk = U(LV2_ATOM__Chunk), intType = U(LV2_ATOM__Int);
    struct Case {
        const char* what;
        // Changes a copy of the good state in place, so each case starts from the same undamaged
        // properties.
        std::function<void(Properties&)> damage;
    };
    const Case cases[] = {
        {"a patch of \"hello\"", setText("hello")},
        {"no patch", [patch](Properties& p) { p.erase(patch); }},
        {"a patch that is no string", [patch, chunk](Properties& p) { p[patch].type = chunk; }},
        {"non-UTF-8 bytes in the patch", setNumber(100, "\xff\xfe")},
        {"non-UTF-8 bytes after the patch", setText(text.substr(0, text.size() - 1) + "\xc3")},
        {"a patch cut short", setText(text.substr(0, text.size() / 2))},
        {"bytes after the patch's null", setText(text + "more")},
        {"slot 4", setNumber(1, "4")},
        {"slot -1", setNumber(1, "-1")},
        {"a genome number of 256", setNumber(2, "256")},
        {"a genome number of -1", setNumber(577, "-1")},
        {"version 2", setNumber(0, "2")},
        {"text after the patch", setText(text.substr(0, text.size() - 1) + "x")},
        {"a rate of 101", setRate(101)},
        {"a rate of -1", setRate(-1)},
        {"a rate that is no Int", [rate, chunk](Properties& p) { p[rate].type = chunk; }},
        {"a rate of two bytes", [rate](Properties& p) { p[rate].value.resize(2); }},
        {"a history step at rate INT_MIN", setStepRate(INT_MIN)},
        {"a history step at rate -1", setStepRate(-1)},
        {"a history step at rate 1000", setStepRate(1000)},
        {"a history step in slot 7",
         [history](Properties& p) { p[history].value[GenerationHistory::HeaderBytes] = 7; }},
    };
    // Shows that the undamaged rate really has the Int type, so the case that changes the type is
    // a real change.
    EXPECT_EQ(good.count(rate) ? good.at(rate).type : 0u, intType);
    for (const bool levelsFirst : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (levelsFirst ? ", levels set first" : ""));
            // A new instance for each case and order, so no case sees what an earlier one left
            // behind.
            Instance plugin(world);
            plugin.RunFrames(64);
            Click(plugin, "randomise");
            // A randomised patch and a rate of 4 give the instance something of its own to lose;
            // the stale levels below ask for slot 4 and 60.
            plugin.Control("mutation") = 4;
            plugin.RunFrames(64);
            const Properties before = plugin.SaveAll();
            Properties state = good;
            c.damage(state);
            auto setLevels = [&] {
                for (const char* control : {"randomise", "breed", "undo"})
                    plugin.Control(control) = 1.0f;
                plugin.Control("slot") = 4;
                plugin.Control("mutation") = 60;
            };
            if (levelsFirst)
                setLevels();
            EXPECT_NE(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
            if (!levelsFirst)
                setLevels();
            for (int r = 0; r < 3; r++)
                plugin.RunFrames(64);
            const Properties after = plugin.SaveAll();
            for (uint32_t key : {patch, rate, history})
                EXPECT_TRUE(Value(after, key) == Value(before, key))
                    << (key == patch  ? "the patch"
                        : key == rate ? "the rate"
                                      : "the history")
                    << " changed";
            // At rest, not dead: the user's next click acts.
            Click(plugin, "breed");
            // The breed level was left at 1, so this click lowers it to 0 and must still act.
            // SavedText comes without the null that the property's value has, so it is added
            // before comparing.
            EXPECT_NE(plugin.SavedText() + '\0', Value(after, patch));
        }
    }

    // The same through lilv itself, from a session's text with the patch replaced.
    Instance a(world);
    a.RunFrames(64);
    // These levels are set without a run, so they reach the session as saved port levels before
    // the instance has acted on them.
    a.Control("randomise") = 1.0f;
    a.Control("breed") = 1.0f;
    a.Control("slot") = 3;
    std::string session = Session(a);
    const size_t at = session.find("\"\"\"");
    ASSERT_NE(at, std::string::npos) << session;
    // The patch spans several lines and so is written between triple quotes. The replacement
    // starts behind the opening three and ends before the closing three: with the quotes at 10 and
    // 20, the 7 characters from 13 to 19 go.
    session.replace(at + 3, session.find("\"\"\"", at + 3) - at - 3, "hello");
    Instance plugin(world);
    plugin.RunFrames(64);
    const Properties before = plugin.SaveAll();
    Reopen(plugin, session);
    // lilv sets the saved levels even though the patch was refused; this makes sure the stale
    // switch is really on before the runs.
    ASSERT_EQ(plugin.Control("breed"), 1.0f);
    for (int r = 0; r < 3; r++)
        plugin.RunFrames(64);
    const Properties after = plugin.SaveAll();
    for (uint32_t key : {patch, rate, history})
        EXPECT_TRUE(Value(after, key) == Value(before, key)) << (key == patch  ? "the patch"
                                                                 : key == rate ? "the rate"
                                                                               : "the history")
                                                             << " changed";
}

} // namespace
