// Undo and redo in the core: which changes are recorded, what an undo gives back, and that the
// random sequence and the real-time contract are untouched by it.
#include "core/PlatformRandom.h"
#include "core/dendrelCore.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace dendrel_shape;

namespace {

// Everything an undo restores.
struct State {
    Patch patch;
    int mutation;
    // Compares the members one by one, so padding bytes inside Patch cannot make equal states look
    // different.
    bool operator==(const State& o) const {
        return patch.Current == o.patch.Current && mutation == o.mutation &&
               std::memcmp(patch.Genome, o.patch.Genome, sizeof patch.Genome) == 0;
    }
};
State StateOf(const dendrelCore& core) {
    return {core.GetPatch(), core.GetMutationPercent()};
}

// Draws from std::rand, so std::srand fixes the sequence and a test can call std::rand itself to
// see where the sequence stands.
class CountingRandom : public RandomSource {
public:
    int Next() override {
        Draws++;
        return std::rand();
    }
    long Draws = 0;
};

// A core as a module has it after its first randomise.
struct Core : testing::Test {
    void SetUp() override {
        std::srand(11);
        core.Clear(random);
        // The first randomise is itself a recorded step; emptying the history lets each test count
        // from zero.
        core.GetHistory().Clear();
    }
    dendrelCore core;
    CountingRandom random;
};

TEST_F(Core, UndoAfterRandomiseRestoresEveryGenomeTheSlotAndTheRateAndRedoTheRandomisedOnes) {
    // Slot and rate are moved off their earlier values so that restoring them is visible.
    core.SetCurrent(2);
    core.SetMutationPercent(37);
    const State before = StateOf(core);
    core.Clear(random);
    core.SetMutationPercent(5); // the rate alone is not a step, but a step keeps it
    const State randomised = StateOf(core);
    ASSERT_FALSE(randomised == before);

    // Undo and redo must take the genomes from the history and not draw them again, so the count
    // has to stay the same across both.
    const long draws = random.Draws;
    ASSERT_TRUE(core.Undo());
    EXPECT_TRUE(StateOf(core) == before);
    ASSERT_TRUE(core.Redo());
    EXPECT_TRUE(StateOf(core) == randomised);
    EXPECT_EQ(random.Draws, draws);

    // The networks are those of the genomes they now hold.
    ASSERT_TRUE(core.Undo());
    // A core loaded directly with the restored patch shows what the networks should be; comparing
    // genomes alone would miss networks left over from the randomise.
    dendrelCore fresh;
    fresh.SetPatch(before.patch);
    for (int i = 0; i < NumSlots; i++)
        EXPECT_EQ(std::memcmp(core.GetNet(i).output_sources, fresh.GetNet(i).output_sources,
                              sizeof fresh.GetNet(i).output_sources),
                  0);
}

TEST_F(Core, EveryActionThatChangesTheGenomesOrTheSlotIsOneStepAndNothingElseIs) {
    // Its genomes come from earlier draws than those of the cores below, so loading it is a real
    // change. It selects slot 1, while those cores start at slot 0.
    const Patch other = [&] {
        dendrelCore c;
        c.Clear(random);
        Patch p = c.GetPatch();
        p.Current = 1;
        return p;
    }();
    struct Case {
        const char* action;
        // A plain function pointer: the actions capture nothing and get the core, the random
        // source and the other patch as arguments.
        void (*act)(dendrelCore&, RandomSource&, const Patch&);
        int steps;
    };
    const Case cases[] = {
        {"randomise", [](dendrelCore& c, RandomSource& r, const Patch&) { c.Clear(r); }, 1},
        {"breed", [](dendrelCore& c, RandomSource& r, const Patch&) { c.Breed(r); }, 1},
        {"select another slot",
         [](dendrelCore& c, RandomSource&, const Patch&) { c.SetCurrent(3); }, 1},
        {"select the selected slot",
         [](dendrelCore& c, RandomSource&, const Patch&) { c.SetCurrent(0); }, 0},
        {"select a slot outside 0..3",
         [](dendrelCore& c, RandomSource&, const Patch&) { c.SetCurrent(4); }, 0},
        {"load another patch", [](dendrelCore& c, RandomSource&, const Patch& p) { c.SetPatch(p); },
         1},
        {"load the patch held",
         [](dendrelCore& c, RandomSource&, const Patch&) { c.SetPatch(c.GetPatch()); }, 0},
        {"change the rate",
         [](dendrelCore& c, RandomSource&, const Patch&) { c.SetMutationPercent(50); }, 0},
        {"breed with rate 0 where the slots are copies already",
         [](dendrelCore& c, RandomSource& r, const Patch&) {
             // The first breed at rate 0 turns the other slots into copies and is a step, so it is
             // cleared away. The second writes the same bytes again and must record nothing,
             // although it still draws numbers.
             c.SetMutationPercent(0);
             c.Breed(r);
             c.GetHistory().Clear();
             c.Breed(r);
         },
         0},
        {"select, then randomise",
         [](dendrelCore& c, RandomSource& r, const Patch&) {
             c.SetCurrent(1);
             c.Clear(r);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A new core with an empty history for each case keeps the steps of one action out of the
        // next count.
        dendrelCore fresh;
        fresh.Clear(random);
        fresh.GetHistory().Clear();
        c.act(fresh, random, other);
        EXPECT_EQ(fresh.GetHistory().UndoSteps(), c.steps);
    }
}

TEST_F(Core, BreedingAfterAnUndoDrawsWhatItWouldHaveDrawnWithoutTheUndo) {
    // The parent is the same either way (a breed leaves the selected slot alone), so the two
    // breeds agree exactly when the draws continue the same sequence.
    core.SetMutationPercent(30);
    const Patch start = core.GetPatch();
    dendrelCore plain;
    plain.SetPatch(start);
    // A patch does not carry the mutation rate, so it is set separately; with different rates the
    // breeds would draw differently.
    plain.SetMutationPercent(30);

    std::srand(99);
    core.Breed(random);
    ASSERT_TRUE(core.Undo());
    core.Breed(random);
    // The next number shows how far the sequence has moved. Equal genomes alone would not reveal
    // an extra draw made after the last breed.
    const int nextWithUndo = std::rand();

    std::srand(99);
    plain.Breed(random);
    plain.Breed(random);
    const int nextWithout = std::rand();

    const Patch a = core.GetPatch(), b = plain.GetPatch();
    EXPECT_EQ(std::memcmp(a.Genome, b.Genome, sizeof a.Genome), 0);
    EXPECT_EQ(nextWithUndo, nextWithout);
}

TEST_F(Core, UndoingASelectionRebuildsNoNetwork) {
    int rebuilds = 0;
    // The counter is passed as the user pointer, and the slot number is ignored because only the
    // number of rebuilds matters.
    core.SetRebuildListener([](void* n, int) { ++*static_cast<int*>(n); }, &rebuilds);
    core.SetCurrent(3);
    ASSERT_TRUE(core.Undo());
    EXPECT_EQ(core.GetCurrent(), 0);
    EXPECT_EQ(rebuilds, 0);
    ASSERT_TRUE(core.Redo());
    EXPECT_EQ(core.GetCurrent(), 3);
    EXPECT_EQ(rebuilds, 0);

    // Undoing a breed rebuilds the three bred slots, not the parent.
    core.Breed(random);
    // The breed has just reported its own rebuilds; zeroing leaves only those of the undo.
    rebuilds = 0;
    ASSERT_TRUE(core.Undo());
    EXPECT_EQ(rebuilds, 3);
}

TEST_F(Core, NothingToUndoOrRedoChangesNothing) {
    // The fixture has emptied the history, so both calls meet the case of no step in either
    // direction.
    const State held = StateOf(core);
    EXPECT_FALSE(core.Undo());
    EXPECT_FALSE(core.Redo());
    EXPECT_TRUE(StateOf(core) == held);
}

TEST_F(Core, ActionsUndoAndRedoAllocateNothing) {
    PlatformRandom platform;
    const Patch other = core.GetPatch();
    const long count = allocation_counter::During([&] {
        // Each round records several steps, so twice Capacity rounds take the history well past
        // full and the count includes recording into a full one.
        for (int k = 0; k < 2 * GenerationHistory::Capacity; k++) {
            core.Clear(platform);
            core.SetCurrent(k % NumSlots);
            core.Breed(platform);
            core.Undo();
            core.Redo();
            // Going back to the same patch also selects its slot again, so the next round starts
            // from the same state.
            core.SetPatch(other);
        }
    });
    EXPECT_EQ(count, 0);
}

} // namespace
