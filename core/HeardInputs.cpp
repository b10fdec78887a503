/*
 * Picks the input values out of audio blocks at the evaluation phase and keeps them in a ring, to
 * be copied out later in time order. Once the ring is full, m_Next is both the next place to write
 * and the oldest frame.
 */
#include "core/HeardInputs.h"

#include <algorithm>
#include <cstring>

using namespace dendrel_shape;

HeardInputs::HeardInputs(int capacity)
    : m_Capacity(std::max(capacity, 1)), m_Frames(size_t(m_Capacity) * NumInputs, 0.0f) {}

void HeardInputs::Push(const float* frame) {
    std::memcpy(&m_Frames[size_t(m_Next) * NumInputs], frame, sizeof(float) * NumInputs);
    m_Next = (m_Next + 1) % m_Capacity;
    m_Count = std::min(m_Count + 1, m_Capacity);
}

void HeardInputs::Record(const float* const* in, int frames, long offset) {
    long phase = offset % EvalPeriod;
    if (phase < 0)
        phase += EvalPeriod;
    float frame[NumInputs];
    // With a period of 50, offset 120 gives phase 20, so the first frame is taken at n = 30.
    for (long n = phase == 0 ? 0 : EvalPeriod - phase; n < frames; n += EvalPeriod) {
        for (int k = 0; k < NumInputs; k++)
            frame[k] = in[k] ? in[k][n] : 0.0f;
        Push(frame);
    }
}

void HeardInputs::Clear() {
    m_Count = 0;
    m_Next = 0;
}

int HeardInputs::CopyLatest(float* out, int frames) const {
    const int n = std::clamp(frames, 0, m_Count);
    // With capacity 8, m_Next 2 and n 5, first is 5: three frames come from the end, then two from
    // the beginning.
    const int first = (m_Next - n + m_Capacity) % m_Capacity;
    const int tail = std::min(n, m_Capacity - first);
    std::memcpy(out, &m_Frames[size_t(first) * NumInputs],
                sizeof(float) * NumInputs * size_t(tail));
    std::memcpy(out + size_t(tail) * NumInputs, m_Frames.data(),
                sizeof(float) * NumInputs * size_t(n - tail));
    return n;
}
