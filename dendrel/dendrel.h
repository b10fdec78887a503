// The module: four genome slots, each decoded into a small recurrent network. Every 50 samples all
// four networks read the inputs and run; the selected slot's network drives the 8 outputs, which
// hold their values in between. The editor breeds the genomes; the patch keeps them.
//
// The slots, the processing, breeding and the patch text are the toolkit-free core's; this class
// adds the synthesiser's contract: ports, rand() as the random source, the editor.
#pragma once

#include "core/dendrelCore.h"
#include "core/dendrelShape.h"
#include "framework/OmbrixPlugin.h"

class dendrel : public OmbrixPlugin {
public:
    dendrel();
    ~dendrel() override;
    // The core reports rebuilds to this instance's address.
    dendrel(const dendrel&) = delete;
    dendrel& operator=(const dendrel&) = delete;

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
    // Breeds the three other slots from the current one at the mutation rate, drawing from rand().
    void Breed();
    // The rate crosses as a fraction and is stored as whole percent, truncated.
    void SetMutation(float s);
    float GetMutation() { return m_Core.GetMutationPercent() * 0.01f; }
    // An index outside 0..3 is ignored.
    void SetCurrent(int s) { m_Core.SetCurrent(s); }
    int GetCurrent() { return m_Core.GetCurrent(); }

    // Back to the genomes, slot and rate before the last randomise, breed, selection or patch
    // load, or forward again; the editor shows the result at once. Draws no random number.
    void Undo();
    void Redo();
    // The history of generations in its compact form, which a host keeps beside the patch, with
    // the live state it belongs to. A damaged form, or one saved with another patch than the one
    // loaded, changes nothing and gives false; one that belongs brings back the rate as well.
    void StreamOutHistory(std::ostream& s);
    bool StreamInHistory(std::istream& s);

    const unsigned char* GetGenome(int slot) const { return m_Core.GetGenome(slot); }
    const neural_net& GetNet(int slot) const { return m_Core.GetNet(slot); }

    // The block processing without the toolkit: Frames samples from raw buffers (a null input
    // reads 0, a null output is skipped). Offset is the number of samples already processed
    // since the evaluation phase started, so a host may cut blocks anywhere. Allocates nothing.
    void Process(const float* const* in, float* const* out, int Frames, long Offset) {
        m_Core.Process(in, out, Frames, Offset);
    }

    // The slot (0..3) whose network was last set evaluating, by any instance.
    static int EvaluatedSlot() { return dendrelCore::EvaluatedSlot(); }

private:
    // After the core rebuilt slot i: publishes its network's wiring to the editor.
    static void PublishSlot(void* self, int i);
    // The editor's selection and slider follow the core, and it is drawn again.
    void ShowValues();

    dendrelCore m_Core;
};
