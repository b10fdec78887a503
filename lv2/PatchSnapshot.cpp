/*
 * Publish copies the slot and the genomes into atomics between two steps of m_Sequence, leaving it
 * odd meanwhile and even afterwards. Read copies them out and starts again unless it saw the same
 * even number before and after.
 */
#include "lv2/PatchSnapshot.h"

using namespace dendrel_shape;

// The even sequence lets a Read before the first Publish return at once, with slot 0 and zeroed
// genomes.
PatchSnapshot::PatchSnapshot() : m_Sequence(0), m_Current(0) {
    for (auto& b : m_Genomes)
        b.store(0, std::memory_order_relaxed);
}

void PatchSnapshot::Publish(const Patch& p) {
    const uint32_t s = m_Sequence.load(std::memory_order_relaxed);
    // An odd sequence tells a reader that the fields are being written.
    m_Sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_Current.store(p.Current, std::memory_order_relaxed);
    const unsigned char* genomes = &p.Genome[0][0];
    for (int k = 0; k < Bytes; k++)
        m_Genomes[k].store(genomes[k], std::memory_order_relaxed);
    m_Sequence.store(s + 2, std::memory_order_release);
}

Patch PatchSnapshot::Read() const {
    Patch p;
    unsigned char* genomes = &p.Genome[0][0];
    for (;;) {
        const uint32_t before = m_Sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        p.Current = m_Current.load(std::memory_order_relaxed);
        for (int k = 0; k < Bytes; k++)
            genomes[k] = m_Genomes[k].load(std::memory_order_relaxed);
        // Keeps the loads above ahead of the second look at the sequence, which could otherwise
        // miss a change made during the copy.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_Sequence.load(std::memory_order_relaxed) == before)
            return p;
    }
}
