#include "bench/BenchRig.h"

#include <cstdlib>

namespace bench {

namespace {
bool HasZeroSteepness(const dendrel& m) {
    for (int i = 0; i < dendrel_shape::NumSlots; i++)
        for (const neuron& n : m.GetNet(i).neurons)
            if (n.steepness == 0.0f)
                return true;
    return false;
}
} // namespace

void FillRandom(Sample& s, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int i = 0; i < s.GetLength(); i++)
        s.m_Data[i] = value(rng);
    s.m_IsEmpty = false;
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
        std::mt19937 rng(seed);
        for (int k = 0; k < dendrel_shape::NumInputs; k++) {
            inputs_.push_back(std::make_unique<Sample>(block));
            FillRandom(*inputs_.back(), rng);
            connect(k, inputs_.back().get());
        }
    }
    refresh_views();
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
