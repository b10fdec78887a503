// The module's patch fields (selected slot and genomes) as last published by the audio thread,
// readable from another thread without a lock: a sequence lock whose writer never waits.
//
// LV2 lets a host save state while run() goes on, and run() changes the genomes when a trigger
// fires, so a save must copy one consistent instant without making run() wait for it.
#pragma once

#include "dendrel/dendrel.h"

#include <atomic>
#include <cstdint>

class PatchSnapshot {
public:
    static constexpr int GenomeBytes = dendrel_shape::NumSlots * dendrel_shape::GenomeBytes;

    PatchSnapshot();

    // Called by the single writer (run, or a function of the instantiation class); allocates
    // nothing and never waits.
    void Publish(dendrel& module);
    // Called from any thread; retries while a publication is under way.
    void Read(int* current, unsigned char* genomes) const;

private:
    std::atomic<uint32_t> m_Sequence;
    std::atomic<int> m_Current;
    std::atomic<unsigned char> m_Genomes[GenomeBytes];
};
