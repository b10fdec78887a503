// The module: four genome slots, each decoded into a small recurrent network. Every 50 samples all
// four networks read the inputs and run; the selected slot's network drives the 8 outputs, which
// hold their values in between. The editor breeds the genomes; the patch keeps them.
#pragma once

#include "engine/neural_net.h"
#include "framework/OmbrixPlugin.h"

namespace dendrel_shape {
constexpr int NumSlots = 4;
constexpr int GenomeBytes = net_shape::GenomeBytes;
constexpr int NumInputs = net_shape::NumInputs;
constexpr int NumOutputs = net_shape::NumOutputs;
constexpr int EvalPeriod = 50; // samples between network evaluations
constexpr int EditorWidth = 214;
constexpr int EditorHeight = 244;
constexpr int TypeNumber = 101;
// Numbers a patch holds: version, selected slot, then every genome byte.
constexpr int PatchNumbers = 2 + NumSlots * GenomeBytes;
} // namespace dendrel_shape

class dendrel : public OmbrixPlugin {
public:
    dendrel();
    ~dendrel() override;

    PluginInfo& Initialise(const HostInfo* Host) override;
    // Called once per block on the GUI toolkit's thread: processes BlockSize samples, then redraws
    // the editor and lets the toolkit handle pending events once. Allocates nothing.
    void Execute() override;
    // Creates the editor (hidden) and randomises all four genomes. The module never deletes it.
    OmbrixPluginGUI* CreateGUI() override;
    void StreamOut(std::ostream& s) override;
    // A patch that is not whole (ends early, holds a non-number) changes nothing and leaves the
    // stream failed; a complete one rebuilds all four slots and refreshes the editor.
    void StreamIn(std::istream& s) override;

    // Randomises all four genomes from rand(), slot 0 byte 0 first, and rebuilds every slot.
    void Clear();
    // Breeds the three other slots from the current one at the mutation rate.
    void Breed();
    // The rate crosses as a fraction and is stored as whole percent, truncated.
    void SetMutation(float s);
    float GetMutation() { return m_Mutation * 0.01f; }
    // An index outside 0..3 is ignored.
    void SetCurrent(int s) {
        if (s >= 0 && s < dendrel_shape::NumSlots)
            m_Current = s;
    }
    int GetCurrent() { return m_Current; }

    const unsigned char* GetGenome(int slot) const { return m_Genome[slot]; }
    const neural_net& GetNet(int slot) const { return m_Net[slot]; }

    // The block processing without the toolkit: Frames samples from raw buffers (a null input
    // reads 0, a null output is skipped). Offset is the number of samples already processed
    // since the evaluation phase started, so a host may cut blocks anywhere. Allocates nothing.
    void Process(const float* const* in, float* const* out, int Frames, long Offset);

    // The slot (0..3) whose network was last set evaluating, by any instance, so that a range
    // reporter can tell the slots apart.
    static int EvaluatedSlot();

private:
    // Decodes slot i's network from its genome and publishes its wiring to the editor.
    void RebuildSlot(int i);

    int m_Current;
    int m_Mutation;
    unsigned char m_Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes];
    neural_net m_Net[dendrel_shape::NumSlots];
};
