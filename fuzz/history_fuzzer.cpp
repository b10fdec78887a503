// The compact history form under any byte string: Deserialise either refuses it and leaves the
// history exactly as it was, or takes it, and then the history holds exactly the steps the form
// lists (walked through by undoing and redoing), and writing it gives the same bytes back, which
// another history reads to the same steps.
//
// The expected result comes from a reader of its own, written from the form: "DNDH", version 1,
// undo and redo counts (2 bytes each, little-endian, together at most the capacity), then
// exactly that many steps of a slot 0..3, a 4-byte mutation percent and the four genomes;
// version 2 has one step more, the live state, before them.
#include "FuzzInput.h"

#include "core/GenerationHistory.h"

#include <string>
#include <vector>

using namespace dendrel_shape;

namespace {

using History = GenerationHistory;

struct Form {
    unsigned Undo = 0, Redo = 0;
    bool HasLive = false;
    Generation Live{};
    std::vector<Generation> Steps; // undo steps oldest first, then the redo steps
};

unsigned Little(const uint8_t* p, int bytes) {
    unsigned v = 0;
    for (int k = bytes - 1; k >= 0; k--)
        v = v << 8 | p[k];
    return v;
}

bool Parse(const uint8_t* data, size_t size, Form& form) {
    if (size < History::HeaderBytes || std::memcmp(data, "DNDH", 4) != 0 ||
        (data[4] != 1 && data[4] != 2))
        return false;
    form.HasLive = data[4] == 2;
    form.Undo = Little(data + 5, 2);
    form.Redo = Little(data + 7, 2);
    const size_t n = form.Undo + form.Redo;
    const size_t all = n + (form.HasLive ? 1 : 0);
    if (n > size_t(History::Capacity) || size != History::HeaderBytes + all * History::StepBytes)
        return false;
    for (size_t k = 0; k < all; k++) {
        const uint8_t* p = data + History::HeaderBytes + k * History::StepBytes;
        Generation g;
        if (p[0] >= NumSlots)
            return false;
        g.Current = p[0];
        g.Mutation = int(int32_t(Little(p + 1, 4)));
        std::memcpy(g.Genome, p + 5, sizeof g.Genome);
        if (form.HasLive && k == 0)
            form.Live = g;
        else
            form.Steps.push_back(g);
    }
    return true;
}

// A state of its own for each step number, so that any mix-up of steps shows.
Generation Making(int n) {
    Generation g;
    g.Current = n % NumSlots;
    g.Mutation = n * 7 - 100;
    for (int i = 0; i < NumSlots; i++)
        for (int j = 0; j < GenomeBytes; j++)
            g.Genome[i][j] = static_cast<unsigned char>(n * 31 + i * 17 + j);
    return g;
}

// Made once: filling genomes byte by byte, instrumented, would cost most of each input's time.
constexpr int Made = History::Capacity + 8;
const std::vector<Generation>& States() {
    static const std::vector<Generation> states = [] {
        std::vector<Generation> v;
        for (int n = 0; n < Made; n++)
            v.push_back(Making(n));
        return v;
    }();
    return states;
}

// Undoes everything, redoes everything and undoes back to where it was, checking each state
// against the form's steps; the live state comes back at the end.
void Walk(History& h, const Form& form) {
    FUZZ_CHECK(h.UndoSteps() == int(form.Undo) && h.RedoSteps() == int(form.Redo));
    const Generation live = States()[Made - 1];
    Generation state = live;
    for (unsigned k = form.Undo; k-- > 0;) {
        FUZZ_CHECK(h.Undo(state));
        FUZZ_CHECK(state == form.Steps[k]);
    }
    FUZZ_CHECK(!h.Undo(state));
    for (unsigned k = 1; k <= form.Undo + form.Redo; k++) {
        FUZZ_CHECK(h.Redo(state));
        FUZZ_CHECK(state == (k == form.Undo ? live : form.Steps[k < form.Undo ? k : k - 1]));
    }
    if (form.Undo == 0 && form.Redo == 0)
        FUZZ_CHECK(state == live);
    FUZZ_CHECK(!h.Redo(state));
    for (unsigned k = 0; k < form.Redo; k++)
        FUZZ_CHECK(h.Undo(state));
    FUZZ_CHECK(state == live);
    FUZZ_CHECK(h.UndoSteps() == int(form.Undo) && h.RedoSteps() == int(form.Redo));
}

// Written in the form's own format.
std::string Written(const History& h, const Form* form = nullptr) {
    if (form && form->HasLive)
        return h.Serialise(form->Live);
    const std::string s = h.Serialise();
    static unsigned char buffer[History::MaxFormBytes];
    const size_t n = h.SerialiseInto(buffer);
    FUZZ_CHECK(s.compare(0, std::string::npos, reinterpret_cast<const char*>(buffer), n) == 0);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A history with undo and redo steps, whose ring has wrapped, as a user's would. Kept from
    // input to input (its ring is large): cleared and refilled, it holds the same steps each time.
    static History h;
    h.Clear();
    for (int n = 0; n < History::Capacity + 3; n++)
        h.Record(States()[size_t(n)]);
    Generation state = States()[Made - 2];
    for (int k = 0; k < 5; k++)
        FUZZ_CHECK(h.Undo(state));
    static const std::string before = Written(h);
    const uint32_t changes = h.Changes();

    // The bytes lie in a buffer of exactly their size (so does the replay's), so a read past
    // their end is one the sanitizer sees.
    Form form;
    const bool whole = Parse(data, size, form);
    const bool taken = h.Deserialise(data, size);
    FUZZ_CHECK(taken == whole);
    Generation live;
    FUZZ_CHECK(History::LiveStateOf(data, size, live) == (whole && form.HasLive));
    if (whole && form.HasLive)
        FUZZ_CHECK(live == form.Live);
    if (!taken) {
        FUZZ_CHECK(h.Changes() == changes);
        FUZZ_CHECK(Written(h) == before);
        return 0;
    }
    FUZZ_CHECK(h.Changes() != changes);
    const std::string saved = Written(h, &form);
    FUZZ_CHECK(saved == std::string(reinterpret_cast<const char*>(data), size));
    Walk(h, form);
    FUZZ_CHECK(Written(h, &form) == saved);

    static History copy;
    FUZZ_CHECK(copy.Deserialise(saved.data(), saved.size()));
    Walk(copy, form);
    FUZZ_CHECK(Written(copy, &form) == saved);
    return 0;
}
