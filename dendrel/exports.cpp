// The three functions a host looks up in the loaded module, and five a host may look up; the
// only symbols the library shows.
#include "core/Patch.h"
#include "dendrel/dendrel.h"
#include "dendrel/dendrel_icon.h"

#include <atomic>
#include <istream>
#include <ostream>
#include <vector>

#define DENDREL_EXPORT extern "C" __attribute__((visibility("default")))

DENDREL_EXPORT OmbrixPlugin* CreateInstance() {
    return new dendrel;
}

DENDREL_EXPORT const char** GetIcon() {
    return const_cast<const char**>(dendrel_icon_xpm);
}

DENDREL_EXPORT int GetID() {
    return dendrel_shape::TypeNumber;
}

// Optional for a host: where squash's results outside -1..1 go instead of the default four-line
// report on standard output, with the slot (0..3) whose network produced them. Null restores the
// default. The report comes from the processing thread, in the middle of a block.
using RangeReporter = void (*)(int slot, float result, float activity, float threshold,
                               float steepness);

namespace {
std::atomic<RangeReporter> g_HostReporter{nullptr};

void ForwardRange(float result, float activity, float threshold, float steepness) {
    if (RangeReporter report = g_HostReporter.load(std::memory_order_relaxed))
        report(dendrel::EvaluatedSlot(), result, activity, threshold, steepness);
}
} // namespace

DENDREL_EXPORT void SetRangeReporter(RangeReporter report) {
    g_HostReporter.store(report, std::memory_order_relaxed);
    set_squash_reporter(report ? ForwardRange : nullptr);
}

// Optional for a host: the instance's history of generations, kept beside its patch so that undo
// reaches back past a reload. The instance must come from this library's CreateInstance. A
// damaged history changes nothing and gives false.
DENDREL_EXPORT void StreamOutHistory(OmbrixPlugin* instance, std::ostream& s) {
    static_cast<dendrel*>(instance)->StreamOutHistory(s);
}

DENDREL_EXPORT bool StreamInHistory(OmbrixPlugin* instance, std::istream& s) {
    return static_cast<dendrel*>(instance)->StreamInHistory(s);
}

// Optional for a host: screened randomise and breed for the instance (see
// dendrel::EnableScreening), after Initialise and before CreateGUI. start holds the module's 8
// inputs (a null channel, or null start, is silence) for frames samples from the session's
// beginning, on which the first networks are tried. False when too early or already on.
DENDREL_EXPORT bool EnableScreening(OmbrixPlugin* instance, const float* const* start, int frames) {
    return static_cast<dendrel*>(instance)->EnableScreening(start, frames);
}

// Optional for a host: a second reading of a state text that tells, a line each, what the
// module's own reading (StreamIn) ignores or changes without a word: text after the patch, a
// second patch, a slot or genome numbers out of range, another version, a number run into other
// characters. Nothing for a text that StreamIn refuses whole; its refusal says that.
using StateNote = void (*)(void* context, const char* line);

DENDREL_EXPORT void CheckState(std::istream& s, StateNote note, void* context) {
    Patch patch;
    std::vector<PatchNote> notes;
    ReadPatch(s, patch, &notes);
    for (const PatchNote& n : notes)
        if (n.What != PatchNote::Kind::NotWhole)
            note(context, n.Text.c_str());
}
