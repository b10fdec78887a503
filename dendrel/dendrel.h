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

#include <memory>

class HeardInputs;
class ScreenWorker;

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
    // Screened (see EnableScreening), it asks the worker and the slots change at a later block.
    void Clear();
    // Breeds the three other slots from the current one at the mutation rate, drawing from rand().
    // Screened, the same.
    void Breed();

    // Off unless a host asks, so that the synthesiser gets randomise and breed draw for draw as
    // they always were. After Initialise, before CreateGUI: from now on randomise and breed try
    // each new network on the last second of the inputs, on a thread of the module's own, and
    // draw it again while it is still; CreateGUI's first networks are tried on start, NumInputs
    // channels (a null one, or null start, is silence) of frames samples from the session's
    // beginning. False (and nothing changes) before Initialise or when already on.
    bool EnableScreening(const float* const* start, int frames);
    bool Screening() const { return m_Screen != nullptr; }
    // The slots (bit n for slot n) that the latest screened randomise or breed took after no
    // candidate lived; 0 after an undo, a redo or a patch load. The editor marks them.
    int ScreenRanOut() const { return m_RanOut; }
    // Waits for what is being screened and does what waits behind it; StreamOut and StreamIn do
    // this first, so a state saved or loaded meets every click before it.
    void Settle();
    // The rate crosses as a fraction and is stored as whole percent, truncated.
    void SetMutation(float s);
    float GetMutation() { return m_Core.GetMutationPercent() * 0.01f; }
    // An index outside 0..3 is ignored.
    void SetCurrent(int s) { m_Core.SetCurrent(s); }
    int GetCurrent() { return m_Core.GetCurrent(); }

    // Back to the genomes, slot and rate before the last randomise, breed, selection or patch
    // load, or forward again; the editor shows the result at once. Draws no random number.
    // Screened, behind a randomise or breed still being screened, it waits its turn.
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
    // With screening, randomise, breed, undo and redo in the order they were asked for.
    enum class Action : unsigned char { Randomise, Breed, Undo, Redo };
    void Ask(Action a);
    // Starts or does what waits, until a screen is in flight or nothing waits.
    void RunWaiting();
    // What may wait behind a screen: a burst of clicks, not a flood, so that a session's end,
    // which meets every click first, never waits long.
    static constexpr int MaxWaiting = 8;

    // Where the last block's output buffers were, side by side and next to the port tables: the
    // next block prefetches their headers from here at once instead of after walking the table,
    // which with many instances is one cache miss behind another. (The inputs are other modules'
    // outputs, written just before.) Only a hint: the table is read as always, and an entry gone
    // stale costs one prefetch of nothing.
    Sample* m_OutputHints[dendrel_shape::NumOutputs] = {};
    // What Execute reads of the object, asked for before it is needed.
    void PrefetchState() const;

    dendrelCore m_Core;
    // Only while screening: the heard inputs, the worker, and the start's inputs until CreateGUI.
    std::unique_ptr<HeardInputs> m_Heard;
    std::unique_ptr<ScreenWorker> m_Screen;
    std::unique_ptr<float[]> m_StartFrames;
    int m_StartCount = 0;
    int m_RanOut = 0;
    Action m_Waiting[MaxWaiting] = {};
    int m_FirstWaiting = 0;
    int m_NumWaiting = 0;
};
