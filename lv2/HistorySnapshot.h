// The history of generations in its compact form as last published by the audio thread, readable
// from another thread without a lock: a sequence lock whose writer never waits, as PatchSnapshot
// is for the patch.
//
// The whole form is copied at each publication (about 150 kB when the history is full, some tens
// of microseconds), which happens only in a run where the history changed: a click, a new slot.
#pragma once

#include "core/GenerationHistory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class HistorySnapshot {
public:
    // Allocates the room for a full history.
    HistorySnapshot();

    // Called by the single writer (run, or a function of the instantiation class); allocates
    // nothing and never waits.
    void Publish(const GenerationHistory& history);
    // Called from any thread; retries while a publication is under way. Allocates.
    std::string Read() const;

private:
    static constexpr std::size_t Words = (GenerationHistory::MaxFormBytes + 7) / 8;
    std::unique_ptr<unsigned char[]> m_Scratch; // the writer's own
    std::atomic<uint32_t> m_Sequence{0};
    std::atomic<std::size_t> m_Size{0};
    std::unique_ptr<std::atomic<uint64_t>[]> m_Words;
};
