// Modules set up as a host sets them up: initialised for one block size, four random networks,
// and every input connected to a signal that moves on block after block. Shared by the
// benchmarks.
#pragma once

#include "OmbrixSound/Sample.h"
#include "dendrel/dendrel.h"
#include "framework/OmbrixPlugin.h"

#include <memory>
#include <vector>

namespace bench {

constexpr double SampleRate = 44100.0;
// The block the targets are stated for.
constexpr int TargetBlock = 256;
// The squash calls recorded from networks in use: 16 networks, 60 evaluations, 17 neurons.
constexpr int RecordedNets = 16, RecordedEvaluations = 60;
constexpr int RecordedCalls = RecordedNets * RecordedEvaluations * net_shape::NumNeurons;

// The input signals: inputs 0..3 uniform noise in -1..1, inputs 4..7 sines whose periods are
// irrational multiples of each other and of the evaluation period. Each is a recording of its own
// prime length, read block after block and wrapped at its end, so that the networks meet input
// combinations they have not met before: a benchmark that fed the same block again would let any
// cache of the networks' values look good.
class Signals {
public:
    // Recordings long enough for a window of block samples at every position.
    explicit Signals(int block, unsigned seed);
    // Where input k's window of the current block starts.
    const float* Window(int k) const { return data_[k].data() + pos_[k]; }
    // On to the next block.
    void Advance();

private:
    int block_;
    std::vector<float> data_[dendrel_shape::NumInputs];
    int length_[dendrel_shape::NumInputs];
    int pos_[dendrel_shape::NumInputs] = {};
};

// One module and the signals feeding it. The module keeps a pointer to the host record, so a rig
// never moves.
class Rig {
public:
    // Four random networks from the seed; with own inputs the rig connects its own signals,
    // otherwise the caller connects other buffers.
    Rig(int block, unsigned seed, bool own_inputs = true);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    dendrel& module() { return *module_; }
    int block() const { return host_.BlockSize; }
    Sample* output(int k);
    // Connects input k to any buffer, another module's output included.
    void connect(int k, const Sample* s) { module_->SetInput(k, s); }

    // Writes the signals' next block into the rig's own input ports, as the module before it in
    // a host would; in the paired benchmarks this happens outside what is timed.
    void Advance();

    // The raw views that the block loop works on, as Execute hands them to Process.
    const float* const* in() const { return in_; }
    float* const* out() const { return out_; }
    void refresh_views();

private:
    HostInfo host_{};
    std::unique_ptr<dendrel> module_;
    std::unique_ptr<Signals> signals_;
    std::vector<std::unique_ptr<Sample>> inputs_;
    const float* in_[dendrel_shape::NumInputs] = {};
    float* out_[dendrel_shape::NumOutputs] = {};
};

} // namespace bench
