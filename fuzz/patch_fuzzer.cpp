// The patch reader under any byte string: StreamIn either leaves the module exactly as it was
// (a patch that is not whole) or exactly as the patch says, the selected slot stays 0..3 and the
// editor shows it, and what StreamOut writes then reads back identically. The core's reader
// reads the same with and without its notes, and leaves the stream alike.
//
// The expected result comes from a reader of its own, written from the patch format: up to 578
// whitespace-separated decimal integers, each within the range of int.
#include "FuzzInput.h"

#include "core/Patch.h"
#include "dendrel/dendrel.h"
#include "dendrel/dendrelGUI.h"

#include <FL/Fl_Group.H>

#include <climits>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace dendrel_shape;

namespace {

bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The numbers at the front of the text, as far as they are whole and within the range of int.
std::vector<int> Numbers(const std::string& text, size_t wanted) {
    std::vector<int> out;
    size_t p = 0;
    while (out.size() < wanted) {
        while (p < text.size() && Space(text[p]))
            p++;
        size_t q = p;
        bool negative = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            negative = text[q++] == '-';
        if (q >= text.size() || !Digit(text[q]))
            break;
        long long v = 0;
        bool tooLarge = false;
        for (; q < text.size() && Digit(text[q]); q++) {
            v = v * 10 + (text[q] - '0');
            if (v > 1LL << 40)
                tooLarge = true, v = 1LL << 40;
        }
        if (negative)
            v = -v;
        if (tooLarge || v < INT_MIN || v > INT_MAX)
            break;
        out.push_back(static_cast<int>(v));
        p = q;
    }
    return out;
}

struct Snapshot {
    int current;
    unsigned char genome[NumSlots][GenomeBytes];
};

Snapshot Take(const dendrel& m) {
    Snapshot s;
    s.current = const_cast<dendrel&>(m).GetCurrent();
    for (int i = 0; i < NumSlots; i++)
        std::memcpy(s.genome[i], m.GetGenome(i), GenomeBytes);
    return s;
}

bool Same(const Snapshot& a, const Snapshot& b) {
    return a.current == b.current && std::memcmp(a.genome, b.genome, sizeof a.genome) == 0;
}

std::string Written(dendrel& m) {
    std::ostringstream s;
    m.StreamOut(s);
    return s.str();
}

// The views of the editor, in slot order.
Fl_NeuralButton* View(dendrelGUI* gui, int slot) {
    auto* group = static_cast<Fl_Group*>(gui->child(2));
    return static_cast<Fl_NeuralButton*>(group->child(3 + slot));
}

void CheckViews(dendrelGUI* gui, int current) {
    int on = 0;
    for (int n = 0; n < NumSlots; n++)
        on += View(gui, n)->value() ? 1 : 0;
    FUZZ_CHECK(on == 1);
    FUZZ_CHECK(View(gui, current)->value());
}

// A module in a state unlike the default one: slot 2 selected, genomes from a fixed pattern.
std::string StartingPatch() {
    std::ostringstream s;
    s << "1 2";
    for (int i = 0; i < NumSlots * GenomeBytes; i++)
        s << ' ' << (i * 37 + 11) % 256;
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    HostInfo host{};
    host.BlockSize = 64;
    dendrel module;
    module.Initialise(&host);
    // The editor is created but never shown, so no display is needed.
    auto* gui = static_cast<dendrelGUI*>(module.CreateGUI());
    {
        std::istringstream start(StartingPatch());
        module.StreamIn(start);
    }
    const Snapshot before = Take(module);
    FUZZ_CHECK(before.current == 2);

    std::istringstream in(text);
    module.StreamIn(in);
    const Snapshot after = Take(module);

    const std::vector<int> numbers = Numbers(text, PatchNumbers);
    if (numbers.size() < static_cast<size_t>(PatchNumbers)) {
        FUZZ_CHECK(Same(before, after));
        FUZZ_CHECK(in.fail());
    } else {
        Snapshot expected;
        expected.current = numbers[1] >= 0 && numbers[1] < NumSlots ? numbers[1] : before.current;
        for (int i = 0; i < NumSlots; i++)
            for (int j = 0; j < GenomeBytes; j++)
                expected.genome[i][j] =
                    static_cast<unsigned char>(unsigned(numbers[2 + i * GenomeBytes + j]) & 0xff);
        FUZZ_CHECK(Same(expected, after));
        for (int i = 0; i < NumSlots; i++) {
            neural_net decoded;
            decoded.build(after.genome[i]);
            const neural_net& net = module.GetNet(i);
            for (int k = 0; k < net_shape::NumOutputs; k++)
                FUZZ_CHECK(net.output_sources[k] == decoded.output_sources[k]);
            for (int j = 0; j < net_shape::NumNeurons; j++)
                FUZZ_CHECK(std::memcmp(net.neurons[j].sources, decoded.neurons[j].sources,
                                       sizeof decoded.neurons[j].sources) == 0);
        }
    }
    FUZZ_CHECK(after.current >= 0 && after.current < NumSlots);
    CheckViews(gui, after.current);

    // Written, read into another module and written again: the same text.
    const std::string saved = Written(module);
    dendrel copy;
    copy.Initialise(&host);
    std::istringstream back(saved);
    copy.StreamIn(back);
    FUZZ_CHECK(Same(Take(copy), after));
    FUZZ_CHECK(Written(copy) == saved);

    std::istringstream plain(text), noted(text);
    Patch a, b;
    std::vector<PatchNote> notes;
    const bool whole = ReadPatch(plain, a);
    FUZZ_CHECK(ReadPatch(noted, b, &notes) == whole);
    FUZZ_CHECK(whole == (numbers.size() == static_cast<size_t>(PatchNumbers)));
    FUZZ_CHECK(a.Current == b.Current && std::memcmp(a.Genome, b.Genome, sizeof a.Genome) == 0);
    FUZZ_CHECK(plain.rdstate() == noted.rdstate());
    FUZZ_CHECK(whole || (notes.size() == 1 && notes[0].What == PatchNote::Kind::NotWhole));
    for (const PatchNote& n : notes)
        FUZZ_CHECK(!n.Text.empty() && n.Text.find('\n') == std::string::npos);
    plain.clear();
    noted.clear();
    FUZZ_CHECK(std::string(std::istreambuf_iterator<char>(plain), {}) ==
               std::string(std::istreambuf_iterator<char>(noted), {}));

    delete gui;
    return 0;
}
