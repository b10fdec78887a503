// Modules set up as a host sets them up: initialised for one block size, four random networks,
// and every input connected to a buffer of random control signal. Shared by the benchmarks.
#pragma once

#include "OmbrixSound/Sample.h"
#include "dendrel/dendrel.h"
#include "framework/OmbrixPlugin.h"

#include <memory>
#include <random>
#include <vector>

namespace bench {

constexpr double SampleRate = 44100.0;
// The block the targets are stated for.
constexpr int TargetBlock = 256;

// Values a source module would send: uniform in -1..1.
void FillRandom(Sample& s, std::mt19937& rng);

// One module and the buffers feeding it. The module keeps a pointer to the host record, so a rig
// never moves.
class Rig {
public:
    // Four random networks from the seed; with own inputs the rig makes 8 random buffers,
    // otherwise the caller connects them.
    Rig(int block, unsigned seed, bool own_inputs = true);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    dendrel& module() { return *module_; }
    int block() const { return host_.BlockSize; }
    Sample* output(int k);
    // Connects input k to any buffer, another module's output included.
    void connect(int k, const Sample* s) { module_->SetInput(k, s); }

    // The raw views that the block loop works on, as Execute hands them to Process.
    const float* const* in() const { return in_; }
    float* const* out() const { return out_; }
    void refresh_views();

private:
    HostInfo host_{};
    std::unique_ptr<dendrel> module_;
    std::vector<std::unique_ptr<Sample>> inputs_;
    const float* in_[dendrel_shape::NumInputs] = {};
    float* out_[dendrel_shape::NumOutputs] = {};
};

} // namespace bench
