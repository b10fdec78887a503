// The patch text's one reader and writer: whole, short and out-of-range texts, what the reader
// tolerates and the notes it gives on request.
#include "core/Patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace dendrel_shape;
using Kind = PatchNote::Kind;

namespace {

// Neighbouring bytes differ by 37 modulo 256 (11, 48, 85, ...), so a number lost or shifted by one
// place shows in the comparison. The salt moves all the bytes together and gives a second patch
// with other contents.
Patch Pattern(int current, int salt = 0) {
    Patch p;
    p.Current = current;
    for (int i = 0; i < NumSlots; i++)
        for (int j = 0; j < GenomeBytes; j++)
            p.Genome[i][j] = static_cast<unsigned char>((i * GenomeBytes + j) * 37 + 11 + salt);
    return p;
}

std::string Text(const Patch& p, int version = PatchVersion) {
    std::ostringstream s;
    WritePatch(s, p, version);
    return s.str();
}

// The text's numbers as words, to edit one of them.
std::vector<std::string> Words(const std::string& text) {
    // Extraction splits at any white space, so the line breaks of the written text are lost here
    // and Joined puts everything on one line.
    std::istringstream s(text);
    std::vector<std::string> words;
    for (std::string w; s >> w;)
        words.push_back(w);
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words)
        text += w + " ";
    return text;
}

// The index counts from 0: word 0 is the version, word 1 the slot, and genome byte j of slot i is
// word 2 + i * GenomeBytes + j. Word 5 is thus byte 3 of the first genome, which the notes,
// counting from 1, call slot 1 byte 4.
std::string Replaced(const std::string& text, int index, const std::string& word) {
    std::vector<std::string> words = Words(text);
    words[size_t(index)] = word;
    return Joined(words);
}

// Compares the slot and all genome bytes; the version is part of the text and not looked at here.
bool Same(const Patch& a, const Patch& b) {
    return a.Current == b.Current && std::memcmp(a.Genome, b.Genome, sizeof a.Genome) == 0;
}

// Used only in failure messages, to show what the reader noted beside what was expected.
std::string Kinds(const std::vector<PatchNote>& notes) {
    std::string out;
    for (const PatchNote& n : notes)
        out += std::to_string(int(n.What)) + ":" + n.Text + "\n";
    return out;
}

TEST(PatchText, is_four_lines_of_numbers_each_followed_by_one_space) {
    // A new patch has an all-zero genome, which lets the whole text be spelled out below. Version
    // and slot share the first line with the first genome.
    Patch p;
    p.Current = 2;
    const std::string text = Text(p);
    std::string zeros;
    for (int j = 0; j < GenomeBytes; j++)
        zeros += "0 ";
    EXPECT_EQ(text, "1 2 " + zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n");
    // The version asked for is written as the first number, and the rest of the line keeps its
    // form.
    EXPECT_EQ(Text(p, 7).substr(0, 4), "7 2 ");
}

TEST(PatchText, written_and_read_back_gives_the_same_patch_and_no_note) {
    const Patch written = Pattern(3);
    std::istringstream s(Text(written));
    Patch read;
    std::vector<PatchNote> notes;
    ASSERT_TRUE(ReadPatch(s, read, &notes));
    EXPECT_TRUE(Same(read, written));
    EXPECT_TRUE(notes.empty()) << Kinds(notes);
}

// One table: what a text reads as, and what the reader notes on it.
TEST(PatchText, reads_tolerated_texts_as_before_and_notes_each_tolerance) {
    const Patch base = Pattern(1);
    const std::string whole = Text(base);
    // The values that 300 and -2 are taken as: 300 - 256 = 44 and 256 - 2 = 254.
    Patch bytes300 = base;
    bytes300.Genome[0][3] = 44;
    bytes300.Genome[2][0] = 254;
    // Serves two purposes: it is what the patch holds before each read, and so also what must be
    // left when a text is refused.
    Patch slotKept = base;
    slotKept.Current = 3; // what the patch read into held before
    Patch last200 = base;
    last200.Genome[3][GenomeBytes - 1] = 200;
    // For a text with "3+4" as one word: reading an int stops at the plus sign, and the next read
    // takes "+4" as 4.
    Patch glued = base;
    glued.Genome[0][0] = 3;
    glued.Genome[0][1] = 4;

    struct Case {
        const char* what;
        std::string text;
        bool whole;
        Patch expected;
        std::vector<Kind> notes;
        const char* firstNote; // the text of the first note, or null
    };
    const std::string glue = Joined([&] {
        std::vector<std::string> w = Words(whole);
        w[2] = "3+4";
        // One word now yields two numbers, so the next word goes and the count stays at 578.
        w.erase(w.begin() + 3);
        return w;
    }());
    // The count of 578 is 2 + 4 * 144. Tolerance depends on the place: "200.9" as the last number
    // reads as 200, because nothing has to be read after it, but among the others the next read
    // meets ".9" and the text is refused. A null in the last column means that only the kinds of
    // the notes are checked.
    const Case cases[] = {
        {"whole", whole, true, base, {}, nullptr},
        {"over many lines and tabs",
         Joined(Words(whole)).replace(1, 1, "\n\t\t "),
         true,
         base,
         {},
         nullptr},
        {"trailing text",
         whole + "and then some words",
         true,
         base,
         {Kind::TrailingText},
         "text after the patch's 578 numbers is ignored: \"and then some words\""},
        {"a second state",
         whole + Text(Pattern(2, 5)),
         true,
         base,
         {Kind::SecondState},
         "a second state follows the first; only the first is read"},
        {"slot 7",
         Replaced(whole, 1, "7"),
         true,
         slotKept,
         {Kind::SlotOutOfRange},
         "the slot is stored as 7, outside 0..3 (slots 1 to 4): slot 4 is kept"},
        {"slot -1", Replaced(whole, 1, "-1"), true, slotKept, {Kind::SlotOutOfRange}, nullptr},
        {"bytes 300 and -2",
         Replaced(Replaced(whole, 5, "300"), 2 + 2 * GenomeBytes, "-2"),
         true,
         bytes300,
         {Kind::ByteOutOfRange},
         "2 genome numbers outside 0..255 taken modulo 256, first at slot 1 byte 4: 300 as 44"},
        {"version 7",
         Replaced(whole, 0, "7"),
         true,
         base,
         {Kind::OtherVersion},
         "version 7 read as version 1"},
        {"last number 200.9",
         Replaced(whole, PatchNumbers - 1, "200.9"),
         true,
         last200,
         {Kind::NumberCut},
         "the last number, \"200.9\", read as 200"},
        {"two numbers without a space",
         glue,
         true,
         glued,
         {Kind::NumberCut},
         "numbers 3 and 4 are not apart: read as 3 and 4"},
        {"one number short",
         Joined([&] {
             // Without its last word the text has 577 numbers, which is what the note must say.
             std::vector<std::string> w = Words(whole);
             w.pop_back();
             return w;
         }()),
         false,
         slotKept,
         {Kind::NotWhole},
         "the text ends after 577 of the patch's 578 numbers"},
        {"a word among the numbers",
         Replaced(whole, 40, "x"),
         false,
         slotKept,
         {Kind::NotWhole},
         "number 41 (slot 1 byte 39) is not a whole number within the range of int"},
        {"a number beyond int",
         Replaced(whole, 9, "99999999999"),
         false,
         slotKept,
         {Kind::NotWhole},
         nullptr},
        {"200.9 inside", Replaced(whole, 9, "200.9"), false, slotKept, {Kind::NotWhole}, nullptr},
        {"empty",
         "",
         false,
         slotKept,
         {Kind::NotWhole},
         "the text ends after 0 of the patch's 578 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each text is read twice, so that asking for notes is shown to change neither the result
        // nor the patch.
        for (bool withNotes : {false, true}) {
            SCOPED_TRACE(withNotes ? "with notes" : "without notes");
            std::istringstream s(c.text);
            Patch read = slotKept;
            std::vector<PatchNote> notes;
            EXPECT_EQ(ReadPatch(s, read, withNotes ? &notes : nullptr), c.whole);
            // A refused text must leave the patch untouched. An out-of-range slot in a whole text
            // keeps just the old slot, here 3, while the genome is still read.
            EXPECT_TRUE(Same(read, c.whole ? c.expected : slotKept));
            // The stream fails exactly when the reader returns false, so a caller may test either.
            EXPECT_EQ(s.fail(), !c.whole);
            if (!withNotes)
                continue;
            std::vector<Kind> kinds;
            for (const PatchNote& n : notes)
                kinds.push_back(n.What);
            EXPECT_EQ(kinds, c.notes) << Kinds(notes);
            // The comparison of kinds above does not stop the test when it fails, so the list may
            // be empty here and must not be indexed unchecked.
            if (c.firstNote && !notes.empty()) {
                EXPECT_EQ(notes[0].Text, c.firstNote);
            }
        }
    }
}

TEST(PatchText, reading_with_or_without_notes_leaves_the_stream_alike) {
    const std::string whole = Text(Pattern(0));
    // What follows the last number is nothing, more numbers or a word. Writing notes calls for a
    // look at this tail, and a read without notes has no need of that.
    for (const std::string& tail : {std::string(""), std::string(" 17 more"), std::string("x")}) {
        SCOPED_TRACE(tail);
        // Dropping the last character removes the final line break but leaves the space after the
        // last number, so the tail is not glued to it.
        std::istringstream a(whole.substr(0, whole.size() - 1) + tail),
            b(whole.substr(0, whole.size() - 1) + tail);
        Patch pa, pb;
        std::vector<PatchNote> notes;
        ASSERT_TRUE(ReadPatch(a, pa));
        ASSERT_TRUE(ReadPatch(b, pb, &notes));
        // This compares all state bits, the one for the end of the text included.
        EXPECT_EQ(a.rdstate(), b.rdstate());
        // The iterator reads the buffer directly and ignores the state bits, so it gives the rest
        // even if the stream has already reached its end.
        std::string restA{std::istreambuf_iterator<char>(a), {}};
        std::string restB{std::istreambuf_iterator<char>(b), {}};
        EXPECT_EQ(restA, restB);
    }
}

} // namespace
