// The inputs the networks heard at their latest evaluations, kept so that new networks can be
// tried on what they will hear: a ring of frames of the 8 input values, one frame per evaluation,
// allocated once. Recording allocates nothing, takes no lock and makes no system call.
#pragma once

#include "core/dendrelShape.h"

#include <vector>

class HeardInputs {
public:
    // Holds the latest capacity frames (at least one).
    explicit HeardInputs(int capacity);

    // The values of in (a null channel reads 0) at every evaluation sample among frames samples,
    // offset samples after an evaluation sample's phase, as dendrelCore::Process takes them.
    void Record(const float* const* in, int frames, long offset);
    // One frame of NumInputs values.
    void Push(const float* frame);
    void Clear();

    int Capacity() const { return m_Capacity; }
    // Frames held, up to the capacity.
    int Count() const { return m_Count; }
    // The latest frames held, at most frames of them, oldest first; gives how many.
    int CopyLatest(float* out, int frames) const;

private:
    int m_Capacity;
    int m_Count = 0;
    int m_Next = 0;
    std::vector<float> m_Frames;
};
