// The patch (selected slot and genomes) as last published by the audio thread, readable from
// another thread without a lock: a sequence lock whose writer never waits.
//
// LV2 lets a host save state while run() goes on, and run() changes the genomes when a trigger
// fires, so a save must copy one consistent instant without making run() wait for it.
#pragma once

#include "core/Patch.h"

#include <atomic>
#include <cstdint>

class PatchSnapshot {
public:
    PatchSnapshot();

    // Called by the single writer (run, or a function of the instantiation class); allocates
    // nothing and never waits.
    void Publish(const Patch& p);
    // Called from any thread; retries while a publication is under way.
    Patch Read() const;

private:
    static constexpr int Bytes = dendrel_shape::NumSlots * dendrel_shape::GenomeBytes;
    std::atomic<uint32_t> m_Sequence;
    std::atomic<int> m_Current;
    std::atomic<unsigned char> m_Genomes[Bytes];
};
