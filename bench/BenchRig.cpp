#include "bench/BenchRig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace bench {

namespace {
bool HasZeroSteepness(const dendrel& m) {
    for (int i = 0; i < dendrel_shape::NumSlots; i++)
        for (const neuron& n : m.GetNet(i).neurons)
            if (n.steepness == 0.0f)
                return true;
    return false;
}

// Primes near 8192, one per input, so that no two recordings wrap together and the eight
// values an evaluation reads do not come round again for more than 10^30 evaluations.
constexpr int Lengths[dendrel_shape::NumInputs] = {8191, 8209, 8219, 8221, 8231, 8233, 8237, 8243};
} // namespace

Signals::Signals(int block, unsigned seed) : block_(block) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Periods in samples: 441 times the square roots of 2, 3, 5 and 7.
    const double roots[] = {2.0, 3.0, 5.0, 7.0};
    for (int k = 0; k < dendrel_shape::NumInputs; k++) {
        length_[k] = Lengths[k];
        data_[k].resize(size_t(Lengths[k] + block));
        const double period = 441.0 * std::sqrt(roots[k % 4]);
        for (size_t i = 0; i < data_[k].size(); i++)
            data_[k][i] =
                k < 4
                    ? noise(rng)
                    : float(std::sin(6.283185307179586 * double(i % size_t(Lengths[k])) / period));
        // The window past the end repeats the start, as the wrap reads it.
        for (int i = 0; i < block; i++)
            data_[k][size_t(Lengths[k] + i)] = data_[k][size_t(i)];
    }
}

void Signals::Advance() {
    // A block may be longer than a recording: the remainder, not one subtraction.
    for (int k = 0; k < dendrel_shape::NumInputs; k++)
        pos_[k] = (pos_[k] + block_) % length_[k];
}

Rig::Rig(int block, unsigned seed, bool own_inputs) : module_(std::make_unique<dendrel>()) {
    host_.BlockSize = block;
    host_.SampleRate = int(SampleRate);
    module_->Initialise(&host_);
    // The module's randomiser draws from rand(); seeding it here makes every run use the same
    // four networks. A zero steepness can print the range diagnostic at every evaluation, and the
    // benchmark would time the terminal, so such draws are skipped.
    for (unsigned draw = seed;; draw++) {
        std::srand(draw);
        module_->Clear();
        if (!HasZeroSteepness(*module_))
            break;
    }
    if (own_inputs) {
        signals_ = std::make_unique<Signals>(block, seed);
        for (int k = 0; k < dendrel_shape::NumInputs; k++) {
            inputs_.push_back(std::make_unique<Sample>(block));
            inputs_.back()->m_IsEmpty = false;
            connect(k, inputs_.back().get());
        }
        Advance();
    }
    refresh_views();
}

void Rig::Advance() {
    if (!signals_)
        return;
    signals_->Advance();
    for (size_t k = 0; k < inputs_.size(); k++)
        std::copy(signals_->Window(int(k)), signals_->Window(int(k)) + block(), inputs_[k]->m_Data);
}

Sample* Rig::output(int k) {
    Sample* s = nullptr;
    module_->GetOutput(k, &s);
    return s;
}

void Rig::refresh_views() {
    for (int k = 0; k < dendrel_shape::NumInputs; k++) {
        const Sample* s = module_->GetInput(k);
        in_[k] = s ? s->m_Data : nullptr;
    }
    for (int k = 0; k < dendrel_shape::NumOutputs; k++)
        out_[k] = output(k)->m_Data;
}

} // namespace bench
