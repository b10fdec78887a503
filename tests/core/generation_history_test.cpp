// The bounded line of generations behind undo and redo, and its compact form.
#include "core/GenerationHistory.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A state that differs from every other seed's in all of its fields.
Generation StateOf(int seed) {
    // The mutation is the seed minus 100, so it is different for each seed, even where the genome
    // bytes wrap round at 256 and the slot repeats every four seeds.
    Generation g;
    // The byte is the low eight bits of the sum: seed 1 in slot 2 at byte 5 gives 31 + 14 + 5 =
    // 50. Seeds that are neighbours differ by 31 at each place, so a state mixed from two of them
    // compares unequal.
    for (int i = 0; i < dendrel_shape::NumSlots; i++)
        for (int j = 0; j < dendrel_shape::GenomeBytes; j++)
            g.Genome[i][j] = static_cast<unsigned char>(seed * 31 + i * 7 + j);
    g.Current = seed % dendrel_shape::NumSlots;
    g.Mutation = seed - 100;
    return g;
}

// The user's line of actions, replayed on a history and a live state together.
struct Session {
    GenerationHistory history;
    Generation live = StateOf(0);

    void Act(int seed) {
        // The outgoing state goes into the history before it is overwritten. The other way round,
        // undo would give back the new state.
        history.Record(live);
        live = StateOf(seed);
    }
    // The live state goes in by reference because a step works both ways: it is replaced by the
    // recorded state, and it must itself be kept for the opposite step, as no other call hands it
    // over.
    bool Undo() { return history.Undo(live); }
    bool Redo() { return history.Redo(live); }
};

TEST(GenerationHistory, UndoRestoresTheReplacedStateAndRedoTheNewOne) {
    Session s;
    s.Act(1);
    // After one act the history holds state 0 and the live state is 1. Undo moves that single step
    // to the redo side, and redo moves it back, so the two counts add up to 1 throughout.
    ASSERT_TRUE(s.Undo());
    EXPECT_TRUE(s.live == StateOf(0));
    EXPECT_EQ(s.history.UndoSteps(), 0);
    EXPECT_EQ(s.history.RedoSteps(), 1);
    ASSERT_TRUE(s.Redo());
    EXPECT_TRUE(s.live == StateOf(1));
    EXPECT_EQ(s.history.UndoSteps(), 1);
    EXPECT_EQ(s.history.RedoSteps(), 0);
}

TEST(GenerationHistory, LinesOfActionsUndoesAndRedoesEndWhereAnEditorWould) {
    // 'a' N acts (new state N), 'u' undoes, 'r' redoes, '-' is an undo or redo with nothing to do.
    struct Case {
        const char* line;
        int live; // seed of the live state at the end
        int undo, redo;
    };
    // Traced for "a1 a2 u a4 u u r": two acts leave undo 0, 1 and live 2. The undo makes 1 live,
    // and a4 records that 1 and drops 2. Two undos reach 0 with 1 and 4 to redo, and the redo
    // makes 1 live, with one step left on each side.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"-u", 0, 0, 0},
        {"-r", 0, 0, 0},
        {"a1 a2 a3 u u", 1, 1, 2},
        {"a1 a2 a3 u u u -u", 0, 0, 3},
        {"a1 a2 a3 u u u r r r -r", 3, 3, 0},
        {"a1 a2 u a4", 4, 2, 0},        // a new action drops the redo branch
        {"a1 a2 u a4 u u r", 1, 1, 1},  // ... and undo goes back through it, not through 2
        {"a1 a2 u a4 -r u r", 4, 2, 0}, // nothing of 2 is left to redo
        {"a1 u r u r u", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Session s;
        // The loop header does not advance p; each branch below must move it past what it has
        // read, or the loop would not end.
        for (const char* p = c.line; *p;) {
            if (*p == ' ') {
                p++;
            } else if (*p == 'a') {
                // The increment skips the 'a', and atoi stops at the first character that is not a
                // digit. It does not tell how far it read, so the digits are skipped separately.
                s.Act(std::atoi(++p));
                while (*p >= '0' && *p <= '9')
                    p++;
            } else {
                // The '-' stands directly before its letter, so after the skip p is on the 'u' or
                // 'r' in both cases.
                const bool expectMove = *p != '-';
                if (!expectMove)
                    p++;
                // A full copy is needed, since the step works on the live state in place and a
                // refused one must leave all of it alone.
                const Generation before = s.live;
                const bool moved = *p == 'u' ? s.Undo() : s.Redo();
                EXPECT_EQ(moved, expectMove) << "at " << p - c.line;
                if (!moved) {
                    EXPECT_TRUE(s.live == before) << "a step that could not move changed the state";
                }
                p++;
            }
        }
        EXPECT_TRUE(s.live == StateOf(c.live));
        EXPECT_EQ(s.history.UndoSteps(), c.undo);
        EXPECT_EQ(s.history.RedoSteps(), c.redo);
    }
}

TEST(GenerationHistory, TheBoundDropsTheOldestSteps) {
    // Forty actions more than fit, so the 40 oldest recorded states, 0 to 39, must be gone at the
    // end.
    constexpr int Actions = GenerationHistory::Capacity + 40;
    Session s;
    for (int k = 1; k <= Actions; k++)
        s.Act(k);
    EXPECT_EQ(s.history.UndoSteps(), GenerationHistory::Capacity);
    // The last action is live and not recorded, so the first undo gives Actions - 1. The loop
    // makes exactly Capacity undos and ends on state 40.
    for (int k = Actions - 1; k >= Actions - GenerationHistory::Capacity; k--) {
        ASSERT_TRUE(s.Undo());
        ASSERT_TRUE(s.live == StateOf(k)) << "undo " << Actions - k;
    }
    // State 40 is now live and nothing older is left. The refused undo must not alter it, which
    // the next line checks.
    EXPECT_FALSE(s.Undo());
    EXPECT_TRUE(s.live == StateOf(Actions - GenerationHistory::Capacity));
    // Every step survives the way forward again as well.
    for (int k = Actions - GenerationHistory::Capacity + 1; k <= Actions; k++) {
        ASSERT_TRUE(s.Redo());
        ASSERT_TRUE(s.live == StateOf(k));
    }
    EXPECT_FALSE(s.Redo());
}

TEST(GenerationHistory, RecordingUndoingAndRedoingAllocateNothing) {
    Session s;
    // The session is built before the counting starts, so whatever its construction allocates is
    // not counted, only the use of it.
    const long count = allocation_counter::During([&] {
        // Each round of three acts, two undos and one redo adds two undo steps and leaves one redo
        // step, which the next act drops. Over Capacity rounds this goes well past the bound, so
        // dropping the oldest step is measured too.
        for (int k = 1; k <= 3 * GenerationHistory::Capacity; k++) {
            s.Act(k);
            if (k % 3 == 0) {
                s.Undo();
                s.Undo();
                s.Redo();
            }
        }
        s.history.Clear();
    });
    EXPECT_EQ(count, 0);
}

TEST(GenerationHistory, CompactFormGivesBackEveryStepOnBothSidesOfTheLiveState) {
    Session s;
    for (int k = 1; k <= 7; k++)
        s.Act(k);
    s.Undo();
    s.Undo(); // live: 5; undo 4 .. 0, redo 6, 7
    const std::string form = s.history.Serialise();

    // A history that has never recorded anything, so all it gives back below comes from the form.
    GenerationHistory loaded;
    ASSERT_TRUE(loaded.Deserialise(form.data(), form.size()));
    EXPECT_EQ(loaded.UndoSteps(), 5);
    EXPECT_EQ(loaded.RedoSteps(), 2);
    EXPECT_EQ(loaded.Serialise(), form);
    // This form carries the steps but not the live state, so the caller has to supply the one that
    // belongs between the two sides.
    Generation live = s.live;
    for (int k : {6, 7}) {
        ASSERT_TRUE(loaded.Redo(live));
        EXPECT_TRUE(live == StateOf(k));
    }
    // Both redo steps have been taken, so the way back starts from 7. Undoing to 6 and 5 uses
    // steps made by the redos, and the rest come straight from the loaded form.
    for (int k : {6, 5, 4, 3, 2, 1, 0}) {
        ASSERT_TRUE(loaded.Undo(live));
        EXPECT_TRUE(live == StateOf(k));
    }
    EXPECT_FALSE(loaded.Undo(live));
}

TEST(GenerationHistory, CompactFormIsItsHeaderThenTheStepsOldestFirst) {
    Session s;
    // Changed before the first act, so that the oldest recorded step has a negative rate and the
    // highest slot. Its genome is still that of state 0.
    s.live.Mutation = -2;
    s.live.Current = 3;
    s.Act(1);
    s.Act(2);
    const std::string form = s.history.Serialise();
    // A step is one byte of slot, four of rate and four genomes of 144 bytes: 581 in all. With two
    // steps the form has 9 + 1162 = 1171 bytes.
    const std::size_t step = 1 + 4 + 4 * 144;
    ASSERT_EQ(form.size(), 9 + 2 * step);
    // Four letters, a format byte, then the undo and redo counts as two bytes each, low byte
    // first. The length 9 is given because the text contains zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(form.substr(0, 9), std::string("DNDH\x01\x02\x00\x00\x00", 9));
    EXPECT_EQ(form.substr(9, 5), std::string("\x03\xfe\xff\xff\xff", 5)); // slot 3, -2 percent
    // Byte 14 is the 9 of the header plus the 5 of the first step's slot and rate.
    EXPECT_EQ(std::memcmp(form.data() + 14, StateOf(0).Genome, 4 * 144), 0);
    EXPECT_EQ(form[9 + step], char(StateOf(1).Current));
    EXPECT_EQ(std::memcmp(form.data() + 9 + step + 5, StateOf(1).Genome, 4 * 144), 0);

    GenerationHistory empty;
    EXPECT_EQ(empty.Serialise(), std::string("DNDH\x01\x00\x00\x00\x00", 9));
}

TEST(GenerationHistory, FormatTwoIsFormatOneWithTheLiveStateAfterTheHeader) {
    Session s;
    for (int k = 1; k <= 4; k++)
        s.Act(k);
    s.Undo(); // live 3: undo 2 .. 0, redo 4
    const std::string one = s.history.Serialise();
    const std::string two = s.history.Serialise(s.live);
    // The live state takes the same room as a step, so the two forms differ in length by exactly
    // one step.
    const std::size_t step = GenerationHistory::StepBytes;
    ASSERT_EQ(two.size(), one.size() + step);
    // Format 2, three undo steps and one redo step. The live state is not counted in either
    // number.
    EXPECT_EQ(two.substr(0, 9), std::string("DNDH\x02\x03\x00\x01\x00", 9));
    EXPECT_EQ(two.substr(9 + step), one.substr(9));
    EXPECT_EQ(two[9], char(s.live.Current));

    Generation live{};
    ASSERT_TRUE(GenerationHistory::LiveStateOf(two.data(), two.size(), live));
    EXPECT_TRUE(live == s.live) << "the rate too";
    EXPECT_FALSE(GenerationHistory::LiveStateOf(one.data(), one.size(), live));
    // Both read to the same steps.
    for (const std::string* form : {&one, &two}) {
        GenerationHistory loaded;
        ASSERT_TRUE(loaded.Deserialise(form->data(), form->size()));
        EXPECT_EQ(loaded.Serialise(), one);
        // The redo needs state 3 as the live one whichever form was read, because reading the
        // steps of format 2 does not hand out its live state.
        Generation state = s.live;
        ASSERT_TRUE(loaded.Redo(state));
        EXPECT_TRUE(state == StateOf(4));
    }
    // The live state's rate is a value a range check looks at, as the steps' are.
    using Form = GenerationHistory::Form;
    // States 0 to 4 have the rates -100 to -96. The live state's -97 lies inside, and both ends of
    // the range are themselves allowed.
    EXPECT_EQ(GenerationHistory::Check(two.data(), two.size(), -100, -96), Form::Whole);
    std::string rateOutside = two;
    // Offset 10 is the live state's rate, just after the header and the slot byte. 0x9b is 155,
    // and 155 - 256 = -101, one below the lower end.
    rateOutside.replace(10, 4, "\x9b\xff\xff\xff"); // -101, little-endian
    EXPECT_EQ(GenerationHistory::Check(rateOutside.data(), rateOutside.size(), -100, -96),
              Form::ValueOutside);
    // Without a range the same bytes pass: the rate is judged only when the caller gives limits.
    EXPECT_EQ(GenerationHistory::Check(rateOutside.data(), rateOutside.size()), Form::Whole);
    // A damaged form of format 2 is refused whole, and has no live state to tell.
    std::string badSlot = two;
    badSlot[9] = 4;
    for (const std::string& bad : {badSlot, two.substr(0, two.size() - 1)}) {
        GenerationHistory kept;
        EXPECT_FALSE(kept.Deserialise(bad.data(), bad.size()));
        EXPECT_FALSE(GenerationHistory::LiveStateOf(bad.data(), bad.size(), live));
    }
}

TEST(GenerationHistory, DamagedCompactFormsAreRefusedWhole) {
    Session s;
    for (int k = 1; k <= 3; k++)
        s.Act(k);
    s.Undo(); // undo 2, redo 1
    const std::string good = s.history.Serialise();
    const std::size_t step = 1 + 4 + 4 * 144;

    // Each call changes one byte in a fresh copy, so every damaged form has a single fault and the
    // good one stays as it was.
    auto with = [&](std::size_t at, char byte) {
        std::string form = good;
        form[at] = byte;
        return form;
    };
    struct Case {
        const char* what;
        std::string form;
    };
    // The good form counts two undo steps and one redo step in 9 + 3 * 581 = 1752 bytes. Count and
    // length must agree: counting three undo steps claims four in all where three are given, and
    // format 2 needs one more for the live state. The form with too many steps has the length its
    // count of 257 asks for, so only the bound can refuse it.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"header only in part", good.substr(0, 6)},
        {"another magic", with(0, 'X')},
        {"another format version", with(4, 3)},
        {"format 2 without its live state", with(4, 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte too many", good + '\0'},
        {"a step missing", good.substr(0, good.size() - step)},
        {"more steps counted than given", with(5, 3)},
        {"more steps than fit",
         std::string("DNDH\x01\x01\x01\x00\x00", 9) + std::string(257 * step, '\0')},
        {"a slot outside 0..3 in an undo step", with(9, 4)},
        {"a slot outside 0..3 in the redo step", with(9 + 2 * step, char(0xff))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The history already holds two steps, so a reader that cleared or filled it before
        // finding the damage would show in the comparison of the forms.
        Session kept;
        kept.Act(40);
        kept.Act(41);
        const std::string before = kept.history.Serialise();
        EXPECT_FALSE(kept.history.Deserialise(c.form.data(), c.form.size()));
        EXPECT_EQ(kept.history.Serialise(), before);
    }
    GenerationHistory h;
    EXPECT_FALSE(h.Deserialise(nullptr, 0));
    // The same object that has just refused an empty input takes a good form afterwards.
    EXPECT_TRUE(h.Deserialise(good.data(), good.size()));
}

TEST(GenerationHistory, AFullHistoryRoundTripsThroughItsCompactForm) {
    Session s;
    // The first three states have dropped out, so the form holds states 3 to Capacity + 2 and the
    // live state is Capacity + 3.
    for (int k = 1; k <= GenerationHistory::Capacity + 3; k++)
        s.Act(k);
    const std::string form = s.history.Serialise();
    GenerationHistory loaded;
    ASSERT_TRUE(loaded.Deserialise(form.data(), form.size()));
    EXPECT_EQ(loaded.UndoSteps(), GenerationHistory::Capacity);
    EXPECT_EQ(loaded.Serialise(), form);
    // Loaded into a fresh ring, it still drops its oldest step at the bound.
    Generation live = s.live;
    // Recording on a full history drops state 3. The loop below therefore ends at 4, after exactly
    // Capacity undos.
    loaded.Record(live);
    live = StateOf(1000);
    EXPECT_EQ(loaded.UndoSteps(), GenerationHistory::Capacity);
    for (int k = GenerationHistory::Capacity + 3; k > 3; k--) {
        ASSERT_TRUE(loaded.Undo(live));
        ASSERT_TRUE(live == StateOf(k));
    }
    EXPECT_FALSE(loaded.Undo(live));
}

} // namespace
