// The generations the user went through, for undo and redo: a bounded line of states, each the
// four genomes, the selected slot and the mutation rate, with the live state at a cursor in it.
// The ring is allocated once, so recording, undoing and redoing allocate nothing and may run on
// an audio thread. At the bound the oldest step is dropped.
//
// The compact form (for a host's state and for a file beside a patch) lives here too: written
// oldest step first, newest last, genomes as raw bytes; a damaged form is refused whole. Format 2
// also holds the live state it was saved with, which ties a file of it to the patch beside it and
// keeps the rate, which the patch does not hold.
#pragma once

#include "core/dendrelShape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A patch and the rate it was bred at. Plain (no initialisers), so that the ring's pages are only
// touched once steps are recorded in them.
struct Generation {
    unsigned char Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes];
    int Current;  // 0..3
    int Mutation; // whole percent, as the module keeps it

    bool operator==(const Generation& o) const;
    bool operator!=(const Generation& o) const { return !(*this == o); }
};

class GenerationHistory {
public:
    // Steps that can be undone (or, after undoing, redone) at most.
    static constexpr int Capacity = 256;

    GenerationHistory();

    // The user acted: replaced is the state before the action. The redo branch is dropped; at
    // the bound the oldest step goes. Allocates nothing.
    void Record(const Generation& replaced);
    // Steps back: state is the live state on entry and the one to apply on return. False (and
    // state untouched) when there is nothing to undo. Allocates nothing.
    bool Undo(Generation& state);
    // Steps forward again, the same way. Allocates nothing.
    bool Redo(Generation& state);
    void Clear();

    int UndoSteps() const { return m_Undo; }
    int RedoSteps() const { return m_Redo; }
    // Counts every change of the history, so that a copy knows when to follow.
    uint32_t Changes() const { return m_Changes; }

    // The compact form: a header and the steps, undo steps oldest first, then the redo steps,
    // the next one to redo first. The live state is not part of it: the patch holds that.
    std::string Serialise() const;
    // The same into a buffer of MaxFormBytes, allocating nothing; gives the length written.
    std::size_t SerialiseInto(unsigned char* out) const;
    static constexpr std::size_t HeaderBytes = 9;
    static constexpr std::size_t StepBytes =
        1 + 4 + dendrel_shape::NumSlots * dendrel_shape::GenomeBytes;
    static constexpr std::size_t MaxFormBytes = HeaderBytes + Capacity * StepBytes;
    // Format 2: the header, the live state as a step, then the steps as in format 1.
    std::string Serialise(const Generation& live) const;
    // How a compact form of format 1 or 2 reads: whole; damaged (wrong header or length, more
    // steps than fit); or whole in shape with a step (format 2's live state among them) whose
    // slot lies outside 0..3 or whose rate lies outside lowRate..highRate.
    enum class Form { Whole, Damaged, ValueOutside };
    static Form Check(const void* data, std::size_t size, int lowRate = INT32_MIN,
                      int highRate = INT32_MAX);
    // Replaces the history by a compact form of format 1 or 2; one that is not whole with any
    // rate (Check) changes nothing and gives false.
    bool Deserialise(const void* data, std::size_t size);
    // The live state a whole form of format 2 holds; false for format 1 or a damaged form.
    static bool LiveStateOf(const void* data, std::size_t size, Generation& live);

private:
    static constexpr int RingSize = Capacity + 1; // the steps and the live state's place
    Generation& At(int k) { return m_Ring[(m_Oldest + k) % RingSize]; }
    const Generation& At(int k) const { return m_Ring[(m_Oldest + k) % RingSize]; }

    // Steps 0 .. m_Undo-1 lie before the live state, m_Undo+1 .. m_Undo+m_Redo after it.
    std::unique_ptr<Generation[]> m_Ring;
    int m_Oldest = 0;
    int m_Undo = 0;
    int m_Redo = 0;
    uint32_t m_Changes = 0;
};
