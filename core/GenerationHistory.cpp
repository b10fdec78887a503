#include "core/GenerationHistory.h"

#include <cstring>

namespace {
// The compact form, all numbers little-endian:
//   "DNDH", format version 1, undo steps (2 bytes), redo steps (2 bytes),
//   then each step: slot (1 byte), mutation percent (4 bytes, signed), the four genomes.
// Format 2 has the live state, as a step, between the header and the steps.
constexpr unsigned char Magic[4] = {'D', 'N', 'D', 'H'};
constexpr unsigned char FormatVersion = 1;
constexpr unsigned char LiveFormatVersion = 2;
constexpr std::size_t GenomesBytes = dendrel_shape::NumSlots * dendrel_shape::GenomeBytes;
static_assert(GenerationHistory::HeaderBytes == sizeof Magic + 1 + 2 + 2);
static_assert(GenerationHistory::StepBytes == 1 + 4 + GenomesBytes);

unsigned char* Put16(unsigned char* out, unsigned v) {
    *out++ = static_cast<unsigned char>(v & 0xff);
    *out++ = static_cast<unsigned char>((v >> 8) & 0xff);
    return out;
}

unsigned Get16(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

unsigned char* PutStep(unsigned char* out, const Generation& g) {
    *out++ = static_cast<unsigned char>(g.Current);
    const auto m = uint32_t(g.Mutation);
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = static_cast<unsigned char>((m >> shift) & 0xff);
    std::memcpy(out, g.Genome, GenomesBytes);
    return out + GenomesBytes;
}

void GetStep(const unsigned char* p, Generation& g) {
    g.Current = p[0];
    uint32_t m = 0;
    for (int k = 0; k < 4; k++)
        m |= uint32_t(p[1 + k]) << (8 * k);
    g.Mutation = int32_t(m);
    std::memcpy(g.Genome, p + 5, GenomesBytes);
}
} // namespace

bool Generation::operator==(const Generation& o) const {
    return Current == o.Current && Mutation == o.Mutation &&
           std::memcmp(Genome, o.Genome, sizeof Genome) == 0;
}

// Left uninitialised: a place in the ring is always written before it is read.
GenerationHistory::GenerationHistory() : m_Ring(new Generation[RingSize]) {}

void GenerationHistory::Record(const Generation& replaced) {
    m_Changes++;
    At(m_Undo) = replaced;
    m_Redo = 0;
    if (m_Undo == Capacity)
        m_Oldest = (m_Oldest + 1) % RingSize;
    else
        m_Undo++;
}

bool GenerationHistory::Undo(Generation& state) {
    if (m_Undo == 0)
        return false;
    m_Changes++;
    At(m_Undo) = state;
    m_Undo--;
    m_Redo++;
    state = At(m_Undo);
    return true;
}

bool GenerationHistory::Redo(Generation& state) {
    if (m_Redo == 0)
        return false;
    m_Changes++;
    At(m_Undo) = state;
    m_Undo++;
    m_Redo--;
    state = At(m_Undo);
    return true;
}

void GenerationHistory::Clear() {
    m_Changes++;
    m_Undo = 0;
    m_Redo = 0;
}

std::size_t GenerationHistory::SerialiseInto(unsigned char* out) const {
    unsigned char* p = out;
    std::memcpy(p, Magic, sizeof Magic);
    p += sizeof Magic;
    *p++ = FormatVersion;
    p = Put16(p, unsigned(m_Undo));
    p = Put16(p, unsigned(m_Redo));
    for (int k = 0; k < m_Undo; k++)
        p = PutStep(p, At(k));
    for (int k = 1; k <= m_Redo; k++)
        p = PutStep(p, At(m_Undo + k));
    return std::size_t(p - out);
}

std::string GenerationHistory::Serialise() const {
    std::string out(HeaderBytes + StepBytes * std::size_t(m_Undo + m_Redo), '\0');
    SerialiseInto(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string GenerationHistory::Serialise(const Generation& live) const {
    std::string out = Serialise();
    out[sizeof Magic] = static_cast<char>(LiveFormatVersion);
    std::string step(StepBytes, '\0');
    PutStep(reinterpret_cast<unsigned char*>(step.data()), live);
    out.insert(HeaderBytes, step);
    return out;
}

namespace {
// The steps of a form before the undo and redo steps: format 2's live state.
unsigned LeadingSteps(const unsigned char* p) {
    return p[sizeof Magic] == LiveFormatVersion ? 1 : 0;
}
} // namespace

GenerationHistory::Form GenerationHistory::Check(const void* data, std::size_t size, int lowRate,
                                                 int highRate) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size < HeaderBytes || std::memcmp(p, Magic, sizeof Magic) != 0 ||
        (p[sizeof Magic] != FormatVersion && p[sizeof Magic] != LiveFormatVersion))
        return Form::Damaged;
    const unsigned undo = Get16(p + sizeof Magic + 1);
    const unsigned redo = Get16(p + sizeof Magic + 3);
    const unsigned all = LeadingSteps(p) + undo + redo;
    if (undo + redo > unsigned(Capacity) || size != HeaderBytes + StepBytes * all)
        return Form::Damaged;
    // The live state's step too: its slot and rate are taken when the form is loaded.
    const unsigned char* steps = p + HeaderBytes;
    for (unsigned k = 0; k < all; k++) {
        Generation g;
        GetStep(steps + k * StepBytes, g);
        if (steps[k * StepBytes] >= dendrel_shape::NumSlots || g.Mutation < lowRate ||
            g.Mutation > highRate)
            return Form::ValueOutside;
    }
    return Form::Whole;
}

bool GenerationHistory::LiveStateOf(const void* data, std::size_t size, Generation& live) {
    if (Check(data, size) != Form::Whole)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    if (!LeadingSteps(p))
        return false;
    GetStep(p + HeaderBytes, live);
    return true;
}

bool GenerationHistory::Deserialise(const void* data, std::size_t size) {
    // Checked whole before anything is taken, so a damaged form leaves the history as it was.
    if (Check(data, size) != Form::Whole)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned undo = Get16(p + sizeof Magic + 1);
    const unsigned redo = Get16(p + sizeof Magic + 3);
    const unsigned char* steps = p + HeaderBytes + LeadingSteps(p) * StepBytes;

    m_Changes++;
    m_Oldest = 0;
    m_Undo = int(undo);
    m_Redo = int(redo);
    for (unsigned k = 0; k < undo + redo; k++) {
        // The live state's place, between the undo and the redo steps, stays free.
        const int at = int(k < undo ? k : k + 1);
        GetStep(steps + k * StepBytes, At(at));
    }
    return true;
}
