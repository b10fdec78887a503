// Screened randomising and breeding: each new network is tried on a copy, on the inputs it will
// hear, before it reaches a slot, and drawn again while it is still. Alive means that at least
// one output moves (its standard deviation over the judged span is at least MovingSpread) and,
// for a bred child, that it does not sound like its parent: some output of the child minus the
// parent's same output has at least DistinctSpread of standard deviation, both run from the
// parent's present state (a screened child starts from it when it is applied). A probe runs a
// warm-up of half a second, then judges one second; with constant inputs (silence) it stops as soon
// as the network has settled to a fixed point, which a still network does within a fraction of a
// second.
//
// Draws come from the given random source in the order the unscreened operations draw them,
// candidate after candidate, so a seed reproduces the result when the inputs are the same, and a
// network alive at its first draw takes exactly the unscreened draws. When the tries run out,
// the last candidate is taken and the result says so.
//
// Construction allocates; screening allocates nothing, but takes its time (milliseconds): never
// on an audio thread or in its way.
#pragma once

#include "core/RandomSource.h"
#include "core/dendrelShape.h"
#include "engine/neural_net.h"

#include <vector>

class dendrelCore;
class HeardInputs;

// What a screened randomise or breed decided, to be applied to the slots in one step
// (dendrelCore::ApplyScreened).
struct ScreenResult {
    enum class Kind { Randomise, Breed };
    Kind What = Kind::Randomise;
    // The slots whose genome the result replaces: all four, or the three bred ones.
    bool Replaces[dendrel_shape::NumSlots] = {};
    unsigned char Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes] = {};
    // Candidates tried per slot, and whether the slot took the last after none lived.
    int Tries[dendrel_shape::NumSlots] = {};
    bool RanOut[dendrel_shape::NumSlots] = {};
    // A breed's parent as it was screened against; a child is meant for that parent only.
    int Parent = 0;
    unsigned char ParentGenome[dendrel_shape::GenomeBytes] = {};

    bool AnyRanOut() const;
};

// What a screen starts from: the slots' networks (with their running state), genomes, the
// current slot and the rate, taken from a core at the moment of the request.
struct ScreenStart {
    neural_net Net[dendrel_shape::NumSlots];
    unsigned char Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes] = {};
    int Current = 0;
    int Mutation = 0;

    // Allocates nothing.
    void Take(const dendrelCore& core);
};

class NetworkScreen {
public:
    static constexpr int DefaultTries = 64;
    static constexpr float MovingSpread = 0.02f;
    static constexpr float DistinctSpread = 0.02f;

    // evaluationsPerSecond: how often the host runs the networks (sample rate / 50 where the
    // evaluations run on across blocks); the warm-up and the judged span are counted from it.
    // tries: candidates per slot, at least one.
    explicit NetworkScreen(double evaluationsPerSecond, int tries = DefaultTries);

    int WarmEvaluations() const { return m_Warm; }
    int JudgedEvaluations() const { return m_Judged; }
    int Tries() const { return m_Tries; }
    // Frames of inputs a probe uses at most: the warm-up and the judged span.
    int InputCapacity() const { return m_Warm + m_Judged; }

    // The inputs the candidates hear, count frames of NumInputs values, one per evaluation; no
    // frames (or null) is silence. At most InputCapacity() frames are used (the first ones when
    // fromStart, else the latest). fromStart: a session's start, the probe hears them from their
    // first frame on. Otherwise they are the latest inputs heard: the judged span hears them
    // whole (played again as needed) after a warm-up on their later part.
    void SetInputs(const float* frames, int count, bool fromStart);
    void SetSilence() { SetInputs(nullptr, 0, false); }
    // The latest frames heard, as above (not from the start). Allocates nothing.
    void SetInputs(const HeardInputs& heard);

    struct Verdict {
        bool Moving = false;
        bool Distinct = true;
        bool Alive() const { return Moving && Distinct; }
        // The largest output standard deviation over the judged span.
        float Spread = 0;
        // With a parent: the largest standard deviation of an output's difference to it.
        float Distance = 0;
        int Evaluations = 0; // networks runs it took
    };
    // One candidate: start (copied) with genome built into it, as a slot's rebuild does. With
    // againstParent, compared with the parent of the last PrepareParent, from whose state it
    // should then start.
    Verdict Judge(const neural_net& start, const unsigned char* genome, bool againstParent);
    // Runs a copy of the parent on the inputs and keeps its judged outputs.
    void PrepareParent(const neural_net& parent);

    // All four slots drawn again, slot 0 byte 0 first, each until alive or out of tries.
    void Randomise(RandomSource& random, const ScreenStart& start, ScreenResult& result);
    // The three other slots bred from the current one at the start's rate, each until alive and
    // unlike its parent or out of tries. A rate of 0 or below asks for copies: they are taken
    // as drawn, unscreened.
    void Breed(RandomSource& random, const ScreenStart& start, ScreenResult& result);
    // The same from a core as it is now.
    void Randomise(RandomSource& random, const dendrelCore& core, ScreenResult& result);
    void Breed(RandomSource& random, const dendrelCore& core, ScreenResult& result);

    // Network runs of all probes since construction.
    long TotalEvaluations() const { return m_TotalEvaluations; }

private:
    const float* InputAt(int step) const;
    void CheckConstant();

    int m_Warm;
    int m_Judged;
    int m_Tries;
    std::vector<float> m_Inputs; // InputCapacity() frames
    int m_Count = 0;             // frames in use; 0 is silence
    bool m_FromStart = false;
    bool m_Constant = true;
    std::vector<float> m_Parent; // judged outputs of the parent, m_Judged frames
    long m_TotalEvaluations = 0;
};
