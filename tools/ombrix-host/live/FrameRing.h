// A wait-free ring of audio frames between exactly one producer thread and one consumer thread.
// Each side owns one index and only reads the other's, so neither ever waits, locks or
// allocates: the toolkit thread writes blocks ahead of the audio device, whose callback reads
// them, and the other way round for captured input. The storage is made once, at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace host {

class FrameRing {
public:
    // Room for at least capacity frames of channels samples each.
    FrameRing(int channels, std::size_t capacity);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    int Channels() const { return m_Channels; }
    std::size_t Capacity() const { return m_Mask + 1; }

    // Producer side. Frame i after the last published one, for i < Writable(); Publish makes
    // the first n of them readable.
    std::size_t Writable() const {
        return Capacity() -
               (m_Write.load(std::memory_order_relaxed) - m_Read.load(std::memory_order_acquire));
    }
    float* WriteFrame(std::size_t i) {
        return &m_Samples[((m_Write.load(std::memory_order_relaxed) + i) & m_Mask) * m_Stride];
    }
    void Publish(std::size_t n) {
        m_Write.store(m_Write.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }

    // Consumer side. Frame i of the readable ones, for i < Readable(); Release hands the first n
    // back to the producer.
    std::size_t Readable() const {
        return m_Write.load(std::memory_order_acquire) - m_Read.load(std::memory_order_relaxed);
    }
    const float* ReadFrame(std::size_t i) const {
        return &m_Samples[((m_Read.load(std::memory_order_relaxed) + i) & m_Mask) * m_Stride];
    }
    void Release(std::size_t n) {
        m_Read.store(m_Read.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }

    // Either side, as a figure: the frames waiting at this moment.
    std::size_t Fill() const {
        return m_Write.load(std::memory_order_acquire) - m_Read.load(std::memory_order_acquire);
    }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free,
                  "the ring's indices must be lock-free atomics");

    int m_Channels;
    std::size_t m_Stride;
    std::size_t m_Mask;
    std::vector<float> m_Samples;
    // On separate cache lines, so the two threads do not slow each other down.
    alignas(64) std::atomic<std::size_t> m_Write{0};
    alignas(64) std::atomic<std::size_t> m_Read{0};
};

} // namespace host
