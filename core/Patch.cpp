#include "core/Patch.h"

#include <cctype>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

using namespace dendrel_shape;

namespace {

void Note(std::vector<PatchNote>* notes, PatchNote::Kind what, const std::string& text) {
    notes->push_back({what, text});
}

// Where a number sits in the patch, as a user counts it: slots and bytes from 1, as the host's
// other reports count slots, though the patch stores the selected slot as 0 to 3.
std::string Place(int index) {
    if (index == 0)
        return "the version";
    if (index == 1)
        return "the slot";
    const int byte = index - 2;
    return "slot " + std::to_string(byte / GenomeBytes + 1) + " byte " +
           std::to_string(byte % GenomeBytes + 1);
}

// A piece of text for a one-line note: at most a few words, line breaks shown as spaces.
std::string Excerpt(const std::string& text) {
    constexpr size_t Longest = 24;
    std::string out;
    for (char c : text.substr(0, Longest))
        out += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    return "\"" + out + (text.size() > Longest ? "...\"" : "\"");
}

bool IsSpace(int c) {
    return std::isspace(c) != 0;
}

// The rest of the stream, which is then put back where it was.
std::string LookAhead(std::istream& s) {
    if (s.eof())
        return "";
    const std::istream::pos_type at = s.tellg();
    std::string rest{std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>()};
    if (at != std::istream::pos_type(-1)) {
        s.clear();
        s.seekg(at);
    }
    return rest;
}

// The notes on what follows the 578 numbers. cut tells whether the last number ran straight into
// other characters.
void NoteTheRest(std::istream& s, bool cut, int last, std::vector<PatchNote>* notes) {
    std::string rest = LookAhead(s);
    if (cut) {
        size_t end = 0;
        while (end < rest.size() && !IsSpace(static_cast<unsigned char>(rest[end])))
            end++;
        Note(notes, PatchNote::Kind::NumberCut,
             "the last number, " + Excerpt(std::to_string(last) + rest.substr(0, end)) +
                 ", read as " + std::to_string(last));
        rest.erase(0, end);
    }
    size_t start = 0;
    while (start < rest.size() && IsSpace(static_cast<unsigned char>(rest[start])))
        start++;
    if (start == rest.size())
        return;
    rest.erase(0, start);
    std::istringstream second(rest);
    Patch ignored;
    if (ReadPatch(second, ignored))
        Note(notes, PatchNote::Kind::SecondState,
             "a second state follows the first; only the first is read");
    else
        Note(notes, PatchNote::Kind::TrailingText,
             "text after the patch's " + std::to_string(PatchNumbers) +
                 " numbers is ignored: " + Excerpt(rest));
}

} // namespace

void WritePatch(std::ostream& s, const Patch& p, int version) {
    s << version << " " << p.Current << " ";
    for (const auto& genome : p.Genome) {
        for (unsigned char b : genome)
            s << unsigned(b) << " ";
        s << std::endl;
    }
}

bool ReadPatch(std::istream& s, Patch& p, std::vector<PatchNote>* notes) {
    // Everything is read before anything is stored, so a patch that is not whole loses nothing.
    int numbers[PatchNumbers];
    bool cut[PatchNumbers] = {};
    for (int i = 0; i < PatchNumbers; i++) {
        if (!(s >> numbers[i])) {
            if (notes) {
                Note(notes, PatchNote::Kind::NotWhole,
                     s.eof() ? "the text ends after " + std::to_string(i) + " of the patch's " +
                                   std::to_string(PatchNumbers) + " numbers"
                             : "number " + std::to_string(i + 1) + " (" + Place(i) +
                                   ") is not a whole number within the range of int");
            }
            return false;
        }
        // Not at the end, the character after a number is there to peek at without a change of
        // the stream's state.
        if (notes && !s.eof())
            cut[i] = !IsSpace(s.peek());
    }

    if (notes) {
        if (numbers[0] != PatchVersion)
            Note(notes, PatchNote::Kind::OtherVersion,
                 "version " + std::to_string(numbers[0]) + " read as version " +
                     std::to_string(PatchVersion));
        if (numbers[1] < 0 || numbers[1] >= NumSlots)
            Note(notes, PatchNote::Kind::SlotOutOfRange,
                 "the slot is stored as " + std::to_string(numbers[1]) +
                     ", outside 0..3 (slots 1 to 4): slot " + std::to_string(p.Current + 1) +
                     " is kept");
        int outside = 0, first = 0;
        for (int i = 2; i < PatchNumbers; i++)
            if (numbers[i] < 0 || numbers[i] > 255) {
                if (outside++ == 0)
                    first = i;
            }
        if (outside)
            Note(notes, PatchNote::Kind::ByteOutOfRange,
                 std::to_string(outside) + " genome number" + (outside > 1 ? "s" : "") +
                     " outside 0..255 taken modulo 256, first at " + Place(first) + ": " +
                     std::to_string(numbers[first]) + " as " +
                     std::to_string(unsigned(numbers[first]) & 0xff));
        for (int i = 0; i + 1 < PatchNumbers; i++)
            if (cut[i])
                Note(notes, PatchNote::Kind::NumberCut,
                     "numbers " + std::to_string(i + 1) + " and " + std::to_string(i + 2) +
                         " are not apart: read as " + std::to_string(numbers[i]) + " and " +
                         std::to_string(numbers[i + 1]));
        NoteTheRest(s, cut[PatchNumbers - 1], numbers[PatchNumbers - 1], notes);
    }

    if (numbers[1] >= 0 && numbers[1] < NumSlots)
        p.Current = numbers[1];
    const int* byte = numbers + 2;
    for (auto& genome : p.Genome)
        for (unsigned char& b : genome)
            b = static_cast<unsigned char>(unsigned(*byte++) & 0xff);
    return true;
}
