// An input fed from a capture channel of the audio device: it reads the block that the live
// session took from the capture ring just before Execute.
#pragma once

#include "Sources.h"

#include <algorithm>

namespace host {

class CaptureSource : public Source {
public:
    explicit CaptureSource(const float* block) : m_Block(block) {}
    void Read(float* out, int frames) override { std::copy(m_Block, m_Block + frames, out); }

private:
    const float* m_Block;
};

} // namespace host
