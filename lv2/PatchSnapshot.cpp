#include "lv2/PatchSnapshot.h"

using namespace dendrel_shape;

PatchSnapshot::PatchSnapshot() : m_Sequence(0), m_Current(0) {
    for (auto& b : m_Genomes)
        b.store(0, std::memory_order_relaxed);
}

void PatchSnapshot::Publish(dendrel& module) {
    const uint32_t s = m_Sequence.load(std::memory_order_relaxed);
    // An odd sequence tells a reader that the fields are being written.
    m_Sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_Current.store(module.GetCurrent(), std::memory_order_relaxed);
    for (int i = 0; i < NumSlots; i++) {
        const unsigned char* genome = module.GetGenome(i);
        for (int j = 0; j < dendrel_shape::GenomeBytes; j++)
            m_Genomes[i * dendrel_shape::GenomeBytes + j].store(genome[j],
                                                                std::memory_order_relaxed);
    }
    m_Sequence.store(s + 2, std::memory_order_release);
}

void PatchSnapshot::Read(int* current, unsigned char* genomes) const {
    for (;;) {
        const uint32_t before = m_Sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        *current = m_Current.load(std::memory_order_relaxed);
        for (int k = 0; k < GenomeBytes; k++)
            genomes[k] = m_Genomes[k].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_Sequence.load(std::memory_order_relaxed) == before)
            return;
    }
}
