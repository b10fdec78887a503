// Screened randomising and breeding: what the screen takes is alive when played as a slot, its
// draws follow the unscreened order from the same source, the bound on tries holds and is told,
// a child differs from its parent, and the result is one step of the history. Also the ring of
// heard inputs the screen is fed from.
#include "core/HeardInputs.h"
#include "core/NetworkScreen.h"
#include "core/ScreenJob.h"
#include "core/dendrelCore.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace dendrel_shape;

namespace {

constexpr int Rate = 8000;
// The cast makes this a floating-point division, so a rate that is no multiple of the period keeps
// its fraction.
constexpr double PerSecond = Rate / double(EvalPeriod); // evaluations run on across blocks

// Every draw in order, so a test can replay them.
class RecordingRandom : public RandomSource {
public:
    explicit RecordingRandom(unsigned seed) : m_Engine(seed) {}
    int Next() override {
        // The mask clears the top bit of the 32-bit draw, so the int is never negative.
        const int v = int(m_Engine() & 0x7fffffff);
        // The list grows as it records, which may allocate; a test that counts allocations has to
        // reserve room first.
        Draws.push_back(v);
        return v;
    }
    std::vector<int> Draws;

private:
    std::mt19937 m_Engine;
};

// Takes the squash reports and does nothing with them.
void Quiet(float, float, float, float) {}

// The largest output standard deviation of slot's network over the last second of 1.5 s, played
// as the selected slot from the core's present state on inputs (null: silence).
float Spread(const dendrelCore& from, int slot, const std::vector<float>* input = nullptr) {
    dendrelCore core;
    // Only the patch passes to the new core, which starts from rest. The core under test is not
    // played and stays as it was.
    Patch p = from.GetPatch();
    p.Current = slot;
    core.SetPatch(p);
    // 12000 frames, of which the first 4000 let the network settle and are not measured.
    const int frames = Rate * 3 / 2;
    std::vector<float> out[NumOutputs];
    // The pointers are taken after each resize, as a resize may move the samples.
    float* o[NumOutputs];
    for (int k = 0; k < NumOutputs; k++) {
        out[k].resize(size_t(frames));
        o[k] = out[k].data();
    }
    // Inputs left null count as unconnected. A given input feeds the first one only and must have
    // at least 12000 samples.
    const float* in[NumInputs] = {};
    if (input)
        in[0] = input->data();
    core.Process(in, o, frames, 0, dendrelCore::InputTiming::BeforeSlots);
    // The widest output decides, so a network that moves on just one output counts as moving.
    float widest = 0;
    for (int k = 0; k < NumOutputs; k++) {
        double sum = 0, squares = 0;
        for (int n = frames - Rate; n < frames; n++) {
            sum += out[k][size_t(n)];
            squares += double(out[k][size_t(n)]) * out[k][size_t(n)];
        }
        const double mean = sum / Rate;
        // The variance is the mean of the squares less the square of the mean: a signal that is
        // half 0 and half 1 gives 0.5 - 0.25 = 0.25, a spread of 0.5. Rounding can take it
        // slightly below 0 for a constant signal, and the limit at 0 keeps the root from giving a
        // NaN.
        widest = std::max(widest, float(std::sqrt(std::max(0.0, squares / Rate - mean * mean))));
    }
    return widest;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { set_squash_reporter(Quiet); }
    // The reporter outlasts the fixture, so it is reset after each test.
    void TearDown() override { set_squash_reporter(nullptr); }
};

TEST_F(ScreenTest, every_slot_of_a_screened_randomise_moves_when_played_on_what_it_was_judged_on) {
    // Fresh cores start from rest, as an instance does; silence is what a generator hears.
    NetworkScreen screen(PerSecond);
    screen.SetSilence();
    int alive = 0, ranOut = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        RecordingRandom random(seed);
        dendrelCore core;
        ScreenResult result;
        screen.Randomise(random, core, result);
        // The result has to be in the core before it is measured, since Spread takes its networks
        // from the core's patch.
        ASSERT_TRUE(core.ApplyScreened(result));
        for (int slot = 0; slot < NumSlots; slot++) {
            ranOut += result.RanOut[slot];
            // A slot that ran out of tries holds its last candidate though it is still, so only
            // the others are held to the threshold.
            if (!result.RanOut[slot]) {
                EXPECT_GE(Spread(core, slot), NetworkScreen::MovingSpread)
                    << "seed " << seed << " slot " << slot;
                alive++;
            }
        }
    }
    // Twelve seeds of four slots give 48 networks, so at most four may have run out.
    EXPECT_GE(alive, 44) << ranOut << " slots ran out of tries";
    // Unscreened, most of them would have been still.
    int stillUnscreened = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        RecordingRandom random(seed);
        dendrelCore core;
        // The same seeds without the screen, for comparison.
        core.Clear(random);
        for (int slot = 0; slot < NumSlots; slot++)
            stillUnscreened += Spread(core, slot) < NetworkScreen::MovingSpread;
    }
    // Half of the 48 networks. If fewer were still, the screened result above would say little
    // about the screen.
    EXPECT_GE(stillUnscreened, 24);
}

TEST_F(ScreenTest, a_seed_gives_the_same_networks_and_the_draws_follow_the_unscreened_order) {
    NetworkScreen screen(PerSecond);
    screen.SetSilence();
    // Two sources with one seed share one screen, so the second run also shows that nothing left
    // over from the first affects it.
    RecordingRandom a(7), b(7);
    dendrelCore coreA, coreB;
    ScreenResult ra, rb;
    screen.Randomise(a, coreA, ra);
    screen.Randomise(b, coreB, rb);
    EXPECT_EQ(0, std::memcmp(ra.Genome, rb.Genome, sizeof ra.Genome));
    EXPECT_EQ(a.Draws, b.Draws);

    // Candidate after candidate, 144 draws each, slot 0 first: a slot's genome is the last
    // candidate it drew.
    size_t at = 0;
    for (int slot = 0; slot < NumSlots; slot++) {
        ASSERT_GE(ra.Tries[slot], 1);
        // Moves to the end of this slot's draws. With three tries in slot 0 that is 432, and the
        // genome must be draws 288 to 431, the third candidate.
        at += size_t(ra.Tries[slot]) * GenomeBytes;
        for (int byte = 0; byte < GenomeBytes; byte++)
            ASSERT_EQ(ra.Genome[slot][byte], a.Draws[at - GenomeBytes + size_t(byte)] & 0xff);
    }
    // All draws are accounted for by the candidates; nothing else took from the source.
    EXPECT_EQ(at, a.Draws.size());
    // One try per slot would be 576 draws. More than that proves that some candidate was rejected,
    // without which the check of the order would cover no retry.
    EXPECT_GT(a.Draws.size(), size_t(NumSlots * GenomeBytes)) << "no slot was drawn twice";
}

TEST_F(ScreenTest, one_try_is_the_unscreened_randomise_and_running_out_takes_the_last_candidate) {
    for (int tries : {1, 2}) {
        // The second argument is the bound on tries per slot.
        NetworkScreen screen(PerSecond, tries);
        screen.SetSilence();
        bool sawRunOut = false;
        for (unsigned seed = 1; seed <= 6; seed++) {
            RecordingRandom screened(seed), plain(seed);
            dendrelCore a, b;
            ScreenResult result;
            screen.Randomise(screened, a, result);
            a.ApplyScreened(result);
            // With a single try the first candidate is taken whatever its verdict, so genomes and
            // draws must equal those of a plain Clear from the same seed.
            if (tries == 1) {
                b.Clear(plain);
                EXPECT_EQ(0, std::memcmp(a.GetPatch().Genome, b.GetPatch().Genome,
                                         sizeof(Patch::Genome)));
                EXPECT_EQ(screened.Draws, plain.Draws);
            }
            for (int slot = 0; slot < NumSlots; slot++) {
                EXPECT_LE(result.Tries[slot], tries);
                // Running out means that the whole bound was used and the candidate kept is still,
                // confirmed here by playing it.
                if (result.RanOut[slot]) {
                    sawRunOut = true;
                    EXPECT_EQ(tries, result.Tries[slot]);
                    EXPECT_LT(Spread(a, slot), NetworkScreen::MovingSpread);
                }
            }
            EXPECT_EQ(result.AnyRanOut(),
                      result.RanOut[0] || result.RanOut[1] || result.RanOut[2] || result.RanOut[3]);
        }
        // Makes sure that the checks inside the branch ran at least once for each bound.
        EXPECT_TRUE(sawRunOut) << tries << " tries";
    }
}

TEST_F(ScreenTest, a_still_network_on_constant_inputs_is_given_up_once_settled) {
    NetworkScreen screen(PerSecond);
    // The longest a probe can last: the evaluations that warm up plus those that are judged.
    const int span = screen.WarmEvaluations() + screen.JudgedEvaluations();
    unsigned char genome[GenomeBytes];
    std::mt19937 rng(3);
    int settled = 0, full = 0;
    for (int i = 0; i < 60; i++) {
        for (unsigned char& b : genome)
            b = static_cast<unsigned char>(rng());
        // Set again in every round, because the end of the loop gives the screen changing inputs.
        screen.SetSilence();
        // A fresh network is the starting state, and the last argument is false as no parent has
        // been prepared to compare with.
        const NetworkScreen::Verdict quiet = screen.Judge(neural_net(), genome, false);
        // Still, and with fewer evaluations than the full span: the probe was given up early.
        if (!quiet.Moving && quiet.Evaluations < span)
            settled++;
        if (quiet.Moving) {
            EXPECT_EQ(span, quiet.Evaluations);
            full++;
        }
        // Inputs that change never let a probe stop early.
        std::vector<float> frames(size_t(span) * NumInputs);
        for (size_t n = 0; n < frames.size(); n += NumInputs)
            frames[n] = float(std::sin(double(n)));
        screen.SetInputs(frames.data(), span, true);
        // Even a still network must run the full span here, since a later input might set it
        // moving.
        EXPECT_EQ(span, screen.Judge(neural_net(), genome, false).Evaluations);
    }
    // At least half of the 60 genomes must end early, and the next line wants one that moves, so
    // that neither kind is missing from the loop.
    EXPECT_GE(settled, 30);
    EXPECT_GE(full, 1);
}

TEST_F(ScreenTest, a_screened_child_moves_and_differs_from_its_parent) {
    NetworkScreen screen(PerSecond);
    std::vector<float> sine(size_t(Rate) * 2);
    for (size_t n = 0; n < sine.size(); n++)
        sine[n] = float(std::sin(6.283185307179586 * 110.0 * double(n) / Rate));
    // The screen hears the evaluation samples of the same sine.
    std::vector<float> frames;
    // Every EvalPeriod-th sample over a second and a half. The screen gets one frame per
    // evaluation and not one per sample.
    for (size_t n = 0; n < size_t(Rate * 3 / 2); n += EvalPeriod) {
        frames.push_back(sine[n]);
        // Fills the other inputs with silence, so each frame is NumInputs values wide.
        frames.insert(frames.end(), NumInputs - 1, 0.0f);
    }
    screen.SetInputs(frames.data(), int(frames.size() / NumInputs), true);
    RecordingRandom random(11);
    dendrelCore core;
    ScreenResult start;
    screen.Randomise(random, core, start);
    core.ApplyScreened(start);
    // Makes slot 2 the parent, so the children belong in slots 0, 1 and 3.
    core.SetCurrent(2);
    core.SetMutationPercent(3);
    // Taken before breeding, as the reference for the children and for the parent slot staying the
    // same.
    const Patch parent = core.GetPatch();
    ScreenResult bred;
    screen.Breed(random, core, bred);
    EXPECT_EQ(ScreenResult::Kind::Breed, bred.What);
    EXPECT_FALSE(bred.Replaces[2]);
    for (int slot : {0, 1, 3}) {
        EXPECT_TRUE(bred.Replaces[slot]);
        EXPECT_FALSE(bred.RanOut[slot]) << slot;
        EXPECT_NE(0, std::memcmp(bred.Genome[slot], parent.Genome[2], GenomeBytes)) << slot;
        // Passing true has the candidate compared with the parent that Breed prepared, so this
        // must come after Breed and before the screen is given other work.
        const NetworkScreen::Verdict v =
            screen.Judge(core.GetNet(2), bred.Genome[slot], true); // parent prepared by Breed
        EXPECT_TRUE(v.Alive()) << slot;
        EXPECT_GE(v.Distance, NetworkScreen::DistinctSpread);
    }
    // The parent against itself is no child worth taking.
    const NetworkScreen::Verdict self = screen.Judge(core.GetNet(2), parent.Genome[2], true);
    EXPECT_FALSE(self.Distinct);
    // An exact comparison holds because the same genome from the same state and inputs goes
    // through the same arithmetic.
    EXPECT_EQ(0.0f, self.Distance);

    ASSERT_TRUE(core.ApplyScreened(bred));
    EXPECT_EQ(0, std::memcmp(core.GetGenome(2), parent.Genome[2], GenomeBytes));
    EXPECT_EQ(0, std::memcmp(core.GetGenome(0), bred.Genome[0], GenomeBytes));
    // The children start from the parent's running state.
    for (int j = 0; j < net_shape::NumNeurons; j++)
        EXPECT_EQ(core.GetNet(2).neurons[j].output, core.GetNet(3).neurons[j].output);
}

TEST_F(ScreenTest, a_rate_of_zero_breeds_copies_with_the_unscreened_draws) {
    // At a rate of zero no child can differ from its parent, so trying again would be pointless.
    // The equal draws show that the screen takes none beyond those of a plain Breed.
    NetworkScreen screen(PerSecond);
    screen.SetSilence();
    RecordingRandom random(5), plain(5);
    dendrelCore core, reference;
    core.SetMutationPercent(0);
    reference.SetMutationPercent(0);
    ScreenResult result;
    screen.Breed(random, core, result);
    reference.Breed(plain);
    EXPECT_EQ(plain.Draws, random.Draws);
    ASSERT_TRUE(core.ApplyScreened(result));
    EXPECT_EQ(
        0, std::memcmp(core.GetPatch().Genome, reference.GetPatch().Genome, sizeof(Patch::Genome)));
}

TEST_F(ScreenTest, a_result_is_one_undo_step_and_a_child_for_another_parent_is_dropped) {
    NetworkScreen screen(PerSecond);
    screen.SetSilence();
    RecordingRandom random(9);
    dendrelCore core;
    core.Clear(random);
    // Clear may have recorded a step of its own. With an empty history, the one step counted below
    // can only be the applied result.
    core.GetHistory().Clear();
    const Patch before = core.GetPatch();
    ScreenResult result;
    screen.Randomise(random, core, result);
    // Applying is measured apart from screening, and the step it records in the history is
    // included.
    long allocations = allocation_counter::During([&] { EXPECT_TRUE(core.ApplyScreened(result)); });
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(1, core.GetHistory().UndoSteps());
    const size_t draws = random.Draws.size();
    ASSERT_TRUE(core.Undo());
    EXPECT_EQ(draws, random.Draws.size()); // undo draws nothing
    EXPECT_EQ(0, std::memcmp(core.GetPatch().Genome, before.Genome, sizeof before.Genome));
    // The result was a single step, so one undo has used up the history.
    EXPECT_FALSE(core.Undo());
    ASSERT_TRUE(core.Redo());
    EXPECT_EQ(0, std::memcmp(core.GetGenome(1), result.Genome[1], GenomeBytes));

    // A breed screened for slot 0, applied after the user chose slot 1: dropped, no step.
    core.SetMutationPercent(50);
    ScreenResult bred;
    // Slot 0 is still selected here, so the children are bred from it.
    screen.Breed(random, core, bred);
    core.SetCurrent(1);
    // Copied after the change of slot, so it is the state that the dropped result must leave
    // alone.
    const Patch chosen = core.GetPatch();
    const int steps = core.GetHistory().UndoSteps();
    EXPECT_FALSE(core.ApplyScreened(bred));
    EXPECT_EQ(steps, core.GetHistory().UndoSteps());
    EXPECT_EQ(0, std::memcmp(core.GetPatch().Genome, chosen.Genome, sizeof chosen.Genome));
}

TEST_F(ScreenTest, screening_allocates_nothing_once_built) {
    NetworkScreen screen(PerSecond);
    // Sized by the screen itself, and nothing is recorded in it, so the screen is fed from an
    // empty ring.
    HeardInputs heard(screen.InputCapacity());
    RecordingRandom random(1);
    // Room for 1048576 draws. Otherwise the list of draws would grow while the screen works, and
    // its allocations would be counted as the screen's.
    random.Draws.reserve(1 << 20);
    dendrelCore core;
    core.Clear(random);
    ScreenResult result;
    EXPECT_EQ(0, allocation_counter::During([&] {
                  screen.SetInputs(heard);
                  screen.Randomise(random, core, result);
                  screen.Breed(random, core, result);
              }));
}

TEST_F(ScreenTest, a_job_worked_on_another_thread_gives_what_the_screen_gives_in_place) {
    HeardInputs heard(200);
    std::vector<float> saw(400);
    // A saw from -1 to 1: the remainder runs from 0 to 96, and 96 / 48 - 1 = 1.
    for (size_t n = 0; n < saw.size(); n++)
        saw[n] = float(n % 97) / 48.0f - 1.0f;
    // The middle input is left unconnected, so the ring has to handle a gap between two connected
    // ones.
    const float* in[NumInputs] = {saw.data(), nullptr, saw.data()};
    // At one evaluation every 50 samples, 40 blocks of 400 give 320 evaluations for a ring of 200,
    // so the oldest are overwritten.
    for (int block = 0; block < 40; block++)
        heard.Record(in, int(saw.size()), 0);
    for (ScreenResult::Kind what : {ScreenResult::Kind::Randomise, ScreenResult::Kind::Breed}) {
        RecordingRandom a(21), b(21);
        dendrelCore core, reference;
        // Both sources are drawn from equally before the screening, so they stand at the same
        // place when it starts.
        core.Clear(a);
        reference.Clear(b);
        core.SetMutationPercent(4);
        reference.SetMutationPercent(4);

        ScreenJob job(PerSecond);
        // The job takes what it needs from the core and the ring here, on the calling thread; Work
        // is then given only the source of draws.
        job.Prepare(what, core, &heard);
        std::thread worker([&] { job.Work(a); });
        // The join comes before Apply, so the worker has finished with the job and the source
        // before this thread uses them again.
        worker.join();
        ASSERT_TRUE(job.Apply(core));

        // The same work done directly on this thread, as the reference for networks and draws.
        NetworkScreen screen(PerSecond);
        screen.SetInputs(heard);
        ScreenResult result;
        if (what == ScreenResult::Kind::Breed)
            screen.Breed(b, reference, result);
        else
            screen.Randomise(b, reference, result);
        reference.ApplyScreened(result);
        EXPECT_EQ(0, std::memcmp(core.GetPatch().Genome, reference.GetPatch().Genome,
                                 sizeof(Patch::Genome)));
        EXPECT_EQ(a.Draws, b.Draws);
    }
}

TEST(HeardInputsTest, keeps_the_evaluation_samples_of_the_latest_frames_in_order) {
    HeardInputs heard(4);
    std::vector<float> ramp(300);
    for (size_t n = 0; n < ramp.size(); n++)
        ramp[n] = float(n);
    const float* in[NumInputs] = {ramp.data()};
    // 30 samples after an evaluation's phase: the next evaluation is sample 20, then 70, ...
    heard.Record(in, 100, 30);
    // Room for four evaluations, each NumInputs values wide; the first input of evaluation i is at
    // i * NumInputs.
    float out[4 * NumInputs];
    ASSERT_EQ(2, heard.CopyLatest(out, 4));
    EXPECT_EQ(20.0f, out[0]);
    EXPECT_EQ(70.0f, out[NumInputs]);
    EXPECT_EQ(0.0f, out[1]); // an unconnected input reads 0
    // On past the capacity: the latest four, oldest first, across the ring's end.
    heard.Record(in, 300, 0); // 0, 50, ..., 250
    ASSERT_EQ(4, heard.CopyLatest(out, 4));
    const float expected[] = {100, 150, 200, 250};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(expected[i], out[i * NumInputs]);
    // Asked for fewer than it holds, the ring gives the newest ones, still with the older first.
    ASSERT_EQ(2, heard.CopyLatest(out, 2));
    EXPECT_EQ(200.0f, out[0]);
    EXPECT_EQ(250.0f, out[NumInputs]);
    heard.Clear();
    EXPECT_EQ(0, heard.CopyLatest(out, 4));
}

} // namespace
