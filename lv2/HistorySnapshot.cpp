/*
 * Publish serialises the history into private scratch memory, then copies it word by word into
 * atomics between two steps of m_Sequence. Read copies the words back and keeps them only if the
 * sequence was even and unchanged throughout.
 */
#include "lv2/HistorySnapshot.h"

#include <cstring>

HistorySnapshot::HistorySnapshot()
    : m_Scratch(new unsigned char[Words * 8]()), m_Words(new std::atomic<uint64_t>[Words]) {
    for (std::size_t k = 0; k < Words; k++)
        m_Words[k].store(0, std::memory_order_relaxed);
    // Gives a Read that comes before any other publication the form of an empty history.
    Publish(GenerationHistory());
}

void HistorySnapshot::Publish(const GenerationHistory& history) {
    const std::size_t size = history.SerialiseInto(m_Scratch.get());
    const uint32_t s = m_Sequence.load(std::memory_order_relaxed);
    // An odd sequence tells a reader that the form is being written.
    m_Sequence.store(s + 1, std::memory_order_relaxed);
    // Keeps the stores below from being seen without the odd sequence.
    std::atomic_thread_fence(std::memory_order_release);
    m_Size.store(size, std::memory_order_relaxed);
    // Rounds up to whole words: 13 bytes take 2, the second holding 3 bytes of whatever follows
    // the form in the scratch.
    for (std::size_t k = 0; k < (size + 7) / 8; k++) {
        uint64_t word;
        std::memcpy(&word, m_Scratch.get() + 8 * k, 8);
        m_Words[k].store(word, std::memory_order_relaxed);
    }
    m_Sequence.store(s + 2, std::memory_order_release);
}

std::string HistorySnapshot::Read() const {
    std::string form;
    for (;;) {
        const uint32_t before = m_Sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        const std::size_t size = m_Size.load(std::memory_order_relaxed);
        // Must come before the loop, which would otherwise index past m_Words.
        if (size > Words * 8)
            continue; // torn: the writer is under way again
        form.resize((size + 7) / 8 * 8);
        for (std::size_t k = 0; k < form.size() / 8; k++) {
            const uint64_t word = m_Words[k].load(std::memory_order_relaxed);
            std::memcpy(form.data() + 8 * k, &word, 8);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_Sequence.load(std::memory_order_relaxed) == before) {
            form.resize(size);
            return form;
        }
    }
}
