// The module's work without a toolkit: four slots, each a 144-byte genome and the network decoded
// from it, the selected slot and the mutation rate; the block processing, randomising and
// breeding. Every 50 samples all four networks read the inputs and run; the selected slot's
// network drives the 8 outputs, which hold their values in between.
//
// Every randomise, breed, slot selection and patch load that changes the genomes or the slot
// records what it replaced, so that it can be undone.
//
// After construction nothing here allocates, locks or makes a system call, except what the random
// source given to Clear and Breed does.
#pragma once

#include "core/GenerationHistory.h"
#include "core/NetworkScreen.h"
#include "core/Patch.h"
#include "core/RandomSource.h"
#include "core/dendrelShape.h"
#include "engine/neural_net.h"

class dendrelCore {
public:
    // When the slots read the inputs of an evaluation sample.
    enum class InputTiming {
        // As in the synthesiser: the outputs are written after every slot's step, so an input
        // wired to one of the module's own outputs shows the next slot what the step before it
        // left.
        PerSlot,
        // All four slots hear the 8 samples as they were before any slot ran: for hosts that may
        // hand the same buffer to an input and an output.
        BeforeSlots,
    };
    // Told after slot's network was decoded again from its genome, before the next slot changes.
    using RebuildListener = void (*)(void* user, int slot);
    // A stretch of a block in which every output holds one value: stretch i runs from frame
    // Start[i] to Start[i + 1] (it may be empty) and holds Values[i][k] at output k.
    struct HeldStretches {
        const float (*Values)[dendrel_shape::NumOutputs];
        const int* Start; // Count + 1 frames
        int Count;
    };
    // Given the held values of a run of evaluations once they have run, in place of the
    // outputs: the stretches of a block come in order, each call's after the last one's.
    using HeldSink = void (*)(void* user, const HeldStretches& stretches);

    dendrelCore();

    void SetRebuildListener(RebuildListener listener, void* user);

    // Randomises all four genomes, one draw per byte, slot 0 byte 0 first, and rebuilds every
    // slot; the slot and rate stay.
    void Clear(RandomSource& random);
    // Breeds the three other slots from the current one: per byte one draw, and where it falls
    // below the rate (draw mod 100 < percent) a second one for a fresh byte. The current slot is
    // not rebuilt and keeps its state.
    void Breed(RandomSource& random);

    // A rate given as a fraction in whole percent, truncated toward zero as the module's editor
    // has always stored it: the float nearest 0.02 lies below it and gives 1. NaN gives 0.
    static int TruncatedPercent(float fraction);
    // Any value is kept: 0 or below never mutates, 100 or above always does.
    void SetMutationPercent(int percent) { m_Mutation = percent; }
    int GetMutationPercent() const { return m_Mutation; }
    // A screened randomise or breed (NetworkScreen) as one step of the history. A breed's
    // children start from the parent's running state, from which they were judged. A breed meant
    // for another parent than the current slot now holds changes nothing and gives false.
    // Allocates nothing.
    bool ApplyScreened(const ScreenResult& result);

    // An index outside 0..3 is ignored.
    void SetCurrent(int s);
    int GetCurrent() const { return m_Current; }

    const unsigned char* GetGenome(int slot) const { return m_Genome[slot]; }
    const neural_net& GetNet(int slot) const { return m_Net[slot]; }

    Patch GetPatch() const;
    // Replaces all four genomes and rebuilds the slots in order; the slot stays.
    void SetGenomes(const Patch& p);
    // The slot (if within 0..3), then the genomes.
    void SetPatch(const Patch& p);

    // Back to the genomes, slot and rate that the last recorded change replaced, or forward again
    // after an undo. Only slots whose genome differs are rebuilt; no random number is drawn, so
    // breeding afterwards goes on with the sequence it would have had. False when there is no
    // step to take.
    bool Undo();
    bool Redo();
    // Saved and loaded beside the patch; a loaded history does not change the live state.
    GenerationHistory& GetHistory() { return m_History; }
    // The live state as a step of the history: the four genomes, the slot and the rate.
    Generation Now() const;
    const GenerationHistory& GetHistory() const { return m_History; }

    // Every network's inputs, outputs and neuron values back to those of a freshly built network,
    // so that what follows depends only on the genomes and the inputs from here on.
    void ResetRunningState();

    // Frames samples from raw buffers (a null input reads 0, a null output is skipped). Offset is
    // the number of samples since an evaluation sample's phase, so a host may cut blocks
    // anywhere. Allocates nothing.
    void Process(const float* const* in, float* const* out, int Frames, long Offset,
                 InputTiming timing = InputTiming::PerSlot);
    // As Process with InputTiming::BeforeSlots, but the held values go to sink instead of being
    // written, so that a caller that changes them writes each sample once. The sink may write
    // the stretches it is given to buffers that share no sample with the inputs (Overlap).
    // Allocates nothing.
    void ProcessHeld(const float* const* in, int Frames, long Offset, HeldSink sink, void* user);
    // Whether the block's buffers share a sample, worked out again only when they moved: a host
    // mostly hands the same buffers every block.
    bool Overlap(const float* const* in, float* const* out, int Frames);

    // Asks the processor to bring the four networks into the cache while the caller does other
    // work: with many instances, each one's networks are cold when its block begins.
    void PrefetchNetworks() const {
        const char* first = reinterpret_cast<const char*>(m_Net);
        for (size_t at = 0; at < sizeof m_Net; at += 64)
            __builtin_prefetch(first + at);
    }

    // The slot (0..3) whose network Process last set evaluating, in any instance, so that a
    // range reporter can tell the slots apart.
    static int EvaluatedSlot();

private:
    // Process for buffers that share no sample: the evaluations of up to a chunk of the block run
    // first, then each output is filled from start to end, in the order of its memory, or the
    // chunk's stretches go to sink if there is one.
    void ProcessApart(const float* const* in, float* const* out, int Frames, int phase,
                      HeldSink sink = nullptr, void* user = nullptr);
    // The four slots' step at sample n of the inputs, as lanes.
    void EvaluateLanes(const float* const* in, int n);

    void RebuildSlot(int i);
    // Records before as a step unless the genomes and the slot are still what it holds.
    void RecordIfChanged(const Generation& before);
    void Apply(const Generation& g);

    int m_Current;
    int m_Mutation;
    unsigned char m_Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes];
    neural_net m_Net[dendrel_shape::NumSlots];
    RebuildListener m_Listener = nullptr;
    void* m_ListenerUser = nullptr;
    GenerationHistory m_History;
    const float* m_LastIn[dendrel_shape::NumInputs] = {};
    float* m_LastOut[dendrel_shape::NumOutputs] = {};
    int m_LastFrames = -1;
    bool m_LastOverlap = false;
};
