/*
 * Covers the text form of a module's state: a version, the current slot, then four genomes of 144
 * numbers, 578 in all. Comparing two saved texts compares slot and genomes at once; the networks
 * are not in the text, so their thresholds and outputs are compared apart. A load takes effect as
 * one undo step, and text that does not parse as a whole must change nothing. The undo history
 * travels in a stream of its own.
 */
#include "ModuleFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

TEST(Patch, is_four_lines_of_space_terminated_numbers) {
    ModuleFixture f;
    f.Load(PatchText(2, {}));
    const std::string line = Repeat("0 ", 144) + "\n";
    EXPECT_EQ(f.Saved(), "1 2 " + line + line + line + line);
}

TEST(Patch, written_and_read_back_restores_slot_and_genomes_and_rebuilds_the_networks) {
    ModuleFixture a, b;
    std::srand(21);
    a.module.Clear();
    a.module.SetCurrent(3);
    b.Load(a.Saved());
    EXPECT_EQ(b.module.GetCurrent(), 3);
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(
            std::equal(a.module.GetGenome(i), a.module.GetGenome(i) + 144, b.module.GetGenome(i)));
        for (int j = 0; j < 17; j++)
            EXPECT_EQ(a.module.GetNet(i).neurons[j].threshold,
                      b.module.GetNet(i).neurons[j].threshold);
    }
    EXPECT_EQ(b.Saved(), a.Saved());
}

TEST(Patch, reads_any_whitespace_stores_low_bytes_and_ignores_the_version) {
    ModuleFixture f;
    // The numbers 300 and -2 take the places of genome bytes 0 and 1. 300 is 256 + 44 and is
    // stored as 44, -2 wraps to 254, and the last number, 575, becomes 63.
    std::string text = "7\t\t1\n\n300 -2";
    for (int i = 2; i < 576; i++)
        text += (i % 7 == 0 ? "\n   " : " \t") + std::to_string(i);
    f.Load(text);
    EXPECT_EQ(f.module.GetCurrent(), 1);
    EXPECT_EQ(f.module.GetGenome(0)[0], 44);
    EXPECT_EQ(f.module.GetGenome(0)[1], 254);
    EXPECT_EQ(f.module.GetGenome(3)[143], 575 & 0xff);
    EXPECT_EQ(f.Saved().substr(0, 4), "1 1 ");
}

TEST(Patch, leaves_what_follows_the_last_number_unread) {
    ModuleFixture f;
    // Reading stops right after the last digit, so the space and newline that end the text are
    // still there for the next reader of the stream.
    std::istringstream s(PatchText(0, {}) + "next module");
    f.module.StreamIn(s);
    ASSERT_TRUE(s.good());
    std::string rest;
    std::getline(s, rest);
    EXPECT_EQ(rest, " ");
    s >> rest;
    EXPECT_EQ(rest, "next");
}

// A bad slot number does not fail the load: the genomes are taken all the same.
TEST(Patch, a_slot_outside_0_to_3_keeps_the_previous_slot) {
    for (int bad : {4, -1, 99}) {
        ModuleFixture f;
        f.module.SetCurrent(2);
        std::array<Genome, 4> g{};
        g[1][0] = 17;
        f.Load(PatchText(bad, g));
        EXPECT_EQ(f.module.GetCurrent(), 2) << bad;
        EXPECT_EQ(f.module.GetGenome(1)[0], 17);
    }
}

TEST(Patch, that_is_not_whole_changes_nothing_and_leaves_the_stream_failed) {
    const std::string whole = PatchText(1, {});
    // Cuts at the space before the last number, which leaves 575 of the 576 genome bytes.
    std::string lastMissing = whole.substr(0, whole.rfind(" 0 "));
    // The last four cases have the full count of 576 genome entries, so counting alone would not
    // catch them. An oversized version fails too: its value is ignored, but it must still parse as
    // a number.
    const std::string cases[] = {
        "",
        "1",
        "1 2 3 4",
        lastMissing,
        "1 2 zero " + Repeat("0 ", 575),
        "1 2 " + Repeat("0 ", 300) + "x " + Repeat("0 ", 275),
        "1 2 " + Repeat("0 ", 100) + "99999999999 " + Repeat("0 ", 475),
        "99999999999 2 " + Repeat("0 ", 576),
    };
    for (const std::string& text : cases) {
        ModuleFixture f;
        std::srand(4);
        f.module.Clear();
        f.module.SetCurrent(3);
        f.module.Execute();
        const std::string before = f.Saved();
        // The saved text does not hold the running state, so a failed load that reset a network
        // would show here and not in Saved().
        const float state = f.module.GetNet(2).neurons[9].output;
        const float threshold = f.module.GetNet(2).neurons[9].threshold;

        std::istringstream s(text);
        f.module.StreamIn(s);
        EXPECT_TRUE(s.fail()) << text.substr(0, 40);
        EXPECT_EQ(f.Saved(), before) << text.substr(0, 40);
        EXPECT_EQ(f.module.GetNet(2).neurons[9].output, state);
        EXPECT_EQ(f.module.GetNet(2).neurons[9].threshold, threshold);
    }
}

TEST(Patch, written_before_any_genome_was_filled_holds_zeros) {
    ModuleFixture f;
    EXPECT_EQ(f.Saved(), "1 0 " + Repeat(Repeat("0 ", 144) + "\n", 4).substr(0));
}

TEST(Patch, a_load_can_be_undone_and_the_text_stays_the_578_numbers_with_any_history) {
    ModuleFixture f;
    std::srand(4);
    f.module.Clear();
    f.module.Clear();
    const std::string before = f.Saved();
    f.Load(PatchText(1, {}));
    const std::string line = Repeat("0 ", 144) + "\n";
    EXPECT_EQ(f.Saved(), "1 1 " + line + line + line + line);
    f.module.Undo();
    EXPECT_EQ(f.Saved(), before);
    f.module.Redo();
    EXPECT_EQ(f.Saved(), "1 1 " + line + line + line + line);
}

TEST(Patch, history_goes_out_and_comes_back_beside_it_and_a_damaged_one_changes_nothing) {
    ModuleFixture a;
    std::srand(8);
    a.module.Clear();
    const std::string first = a.Saved();
    a.module.Clear();
    a.module.SetCurrent(2);
    std::ostringstream history;
    a.module.StreamOutHistory(history);

    ModuleFixture b;
    b.Load(a.Saved());
    std::istringstream in(history.str());
    ASSERT_TRUE(b.module.StreamInHistory(in));
    // Changing the slot was a step of its own, so the first undo takes back slot 2 and the second
    // one the second set of genomes.
    b.module.Undo();
    b.module.Undo();
    EXPECT_EQ(b.Saved(), first);

    // Losing its first character makes the history unreadable. The two redo steps must survive the
    // refusal: one restores the second genomes with the slot still 0, the next restores slot 2.
    std::istringstream damaged(history.str().substr(1));
    EXPECT_FALSE(b.module.StreamInHistory(damaged));
    b.module.Redo();
    EXPECT_EQ(b.module.GetCurrent(), 0);
    b.module.Redo();
    EXPECT_EQ(b.Saved(), a.Saved());
}

} // namespace
