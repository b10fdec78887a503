// The toolkit-free core: its two input timings, the held values it hands over instead of
// writing them, randomising and breeding from a given source, the reset of the networks'
// running state, and the slot rebuilds it reports.
#include "core/dendrelCore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace dendrel_shape;
using Timing = dendrelCore::InputTiming;

namespace {

// A fixed sequence of draws that counts them.
class CountingRandom : public RandomSource {
public:
    explicit CountingRandom(unsigned seed) : m_Engine(seed) {}
    int Next() override {
        Draws++;
        // The engine yields 32 bits; dropping the top one keeps the result a non-negative int.
        return int(m_Engine() & 0x7fffffff);
    }
    long Draws = 0;

private:
    std::mt19937 m_Engine;
};

using Signals = std::vector<std::vector<float>>;

// The same frame count and seed give the same signals again, indexed by channel and then by frame.
Signals Inputs(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Signals in(NumInputs, std::vector<float>(size_t(frames)));
    for (auto& channel : in)
        for (float& v : channel)
            v = value(rng);
    return in;
}

// Runs frames in blocks of the given lengths; with shared buffers every input is its output's
// buffer, filled with the input block before each call, as an in-place host does.
Signals Processed(dendrelCore& core, const Signals& in, const std::vector<int>& blocks,
                  Timing timing, bool shared) {
    const int frames = int(in[0].size());
    Signals out(NumOutputs, std::vector<float>(size_t(frames)));
    Signals scratch(NumInputs, std::vector<float>(size_t(frames)));
    long offset = 0;
    // b walks through the block lengths and wraps round, and the last block is cut to the frames
    // left. With 9000 frames and Uneven, seven rounds of 1205 leave 565, so the final block is 61
    // frames instead of 99.
    for (int done = 0, b = 0; done < frames; b++) {
        const int n = std::min(blocks[size_t(b) % blocks.size()], frames - done);
        const float* inp[NumInputs];
        float* outp[NumOutputs];
        // One loop fills both pointer arrays, so it relies on NumInputs and NumOutputs being
        // equal.
        for (int k = 0; k < NumInputs; k++) {
            outp[k] = out[k].data() + done;
            if (shared) {
                std::memcpy(outp[k], in[k].data() + done, size_t(n) * sizeof(float));
                inp[k] = outp[k];
            } else {
                inp[k] = in[k].data() + done;
            }
        }
        // offset is the position of the block's first frame since the start of the run, so it is
        // advanced only after the call.
        core.Process(inp, outp, n, offset, timing);
        offset += n;
        done += n;
    }
    return out;
}

// Compares bit patterns, not values: 0 and -0 count as different, and a NaN equals one with the
// same bits. The sizes come from a, so b must be at least as large.
bool Identical(const Signals& a, const Signals& b) {
    for (size_t k = 0; k < a.size(); k++)
        if (std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(float)) != 0)
            return false;
    return true;
}

// Borrows a core's Clear to fill the genomes, then puts in the wanted slot. Equal seeds give equal
// genomes, so tests call this again to load a twin core or to recover the original bytes.
Patch Random(unsigned seed, int current) {
    dendrelCore core;
    CountingRandom random(seed);
    core.Clear(random);
    Patch p = core.GetPatch();
    p.Current = current;
    return p;
}

// Random genomes may hold networks off their curve, which report it on standard output.
const bool Quiet = (set_squash_reporter([](float, float, float, float) {}), true);

// Lengths just below, at and just above 50 are mixed with very short and long ones. A round is
// 1205 frames, 5 past a multiple of 50, so block edges shift against that grid from round to
// round.
const std::vector<int> Uneven = {1, 7, 49, 50, 51, 333, 13, 99, 2, 600};

TEST(Core, reading_inputs_before_the_slots_equals_reading_per_slot_on_separate_buffers) {
    const Signals in = Inputs(9000, 4);
    for (int slot = 0; slot < NumSlots; slot++) {
        SCOPED_TRACE(slot);
        // A run leaves state in the networks, so each timing gets its own core loaded with the
        // same patch instead of one core running twice.
        dendrelCore perSlot, before;
        perSlot.SetPatch(Random(10 + unsigned(slot), slot));
        before.SetPatch(Random(10 + unsigned(slot), slot));
        EXPECT_TRUE(Identical(Processed(perSlot, in, Uneven, Timing::PerSlot, false),
                              Processed(before, in, Uneven, Timing::BeforeSlots, false)));
    }
}

TEST(Core, inputs_read_before_the_slots_give_every_slot_the_same_output_on_shared_buffers) {
    const Signals in = Inputs(9000, 5);
    for (int slot = 0; slot < NumSlots; slot++) {
        SCOPED_TRACE(slot);
        dendrelCore separate, shared, perSlotShared;
        for (dendrelCore* c : {&separate, &shared, &perSlotShared})
            c->SetPatch(Random(20 + unsigned(slot), slot));
        // The run on separate buffers is the yardstick, since there no output can overwrite an
        // input.
        const Signals expected = Processed(separate, in, Uneven, Timing::BeforeSlots, false);
        EXPECT_TRUE(Identical(Processed(shared, in, Uneven, Timing::BeforeSlots, true), expected));
        // The synthesiser's timing shows later slots the outputs instead: it differs from slot 1.
        if (slot > 0) {
            EXPECT_FALSE(
                Identical(Processed(perSlotShared, in, Uneven, Timing::PerSlot, true), expected));
        }
    }
}

// Handed to ProcessHeld: fills out from each chunk's stretches and checks that they come in
// order, each chunk where the last one ended.
struct Filled {
    float* out[NumOutputs];
    // Frame within the block at which the next chunk has to begin; after the last chunk it must
    // equal the block length.
    int next = 0;
    // Once false it stays false, so one check after the call covers every chunk.
    bool inOrder = true;
    static void Take(void* user, const dendrelCore::HeldStretches& s) {
        Filled& f = *static_cast<Filled*>(user);
        f.inOrder = f.inOrder && s.Count >= 1 && s.Start[0] == f.next;
        // Start holds one entry more than Count, the last being the chunk's end. With Count 2 and
        // Start 0, 30, 50, frames 0 to 29 take Values[0] and frames 30 to 49 take Values[1].
        for (int i = 0; i < s.Count; i++) {
            // Equal neighbours are accepted: such a stretch is empty and writes no frame.
            f.inOrder = f.inOrder && s.Start[i] <= s.Start[i + 1];
            for (int k = 0; k < NumOutputs; k++)
                for (int n = s.Start[i]; n < s.Start[i + 1]; n++)
                    f.out[k][n] = s.Values[i][k];
        }
        f.next = s.Start[s.Count];
    }
};

TEST(Core, held_stretches_hold_what_process_writes_in_every_block_and_chunk) {
    // Blocks of several chunks (32 evaluations each) as well as uneven ones.
    std::vector<int> blocks = Uneven;
    // 1599 and 1600 lie just below and at 32 times 50 frames, 1650 goes 50 further, and 4000 is
    // two and a half times 1600.
    blocks.insert(blocks.end(), {1600, 1650, 4000, 1599});
    const Signals in = Inputs(12000, 6);
    for (int slot = 0; slot < NumSlots; slot++) {
        SCOPED_TRACE(slot);
        dendrelCore written, held;
        written.SetPatch(Random(30 + unsigned(slot), slot));
        held.SetPatch(Random(30 + unsigned(slot), slot));
        const Signals expected = Processed(written, in, blocks, Timing::BeforeSlots, false);
        // Filled with -9, far outside the input range, so that a frame no stretch covers shows up
        // in the final comparison.
        Signals out(NumOutputs, std::vector<float>(in[0].size(), -9.0f));
        long offset = 0;
        for (int done = 0, b = 0; done < int(in[0].size()); b++) {
            const int n = std::min(blocks[size_t(b) % blocks.size()], int(in[0].size()) - done);
            const float* inp[NumInputs];
            // Made anew for each block, because the stretches count frames from the block's start
            // while offset runs on.
            Filled f;
            for (int k = 0; k < NumInputs; k++) {
                inp[k] = in[k].data() + done;
                f.out[k] = out[k].data() + done;
            }
            held.ProcessHeld(inp, n, offset, Filled::Take, &f);
            ASSERT_TRUE(f.inOrder) << n << " frames from " << done;
            // Order alone would not reveal a missing tail; this shows that the chunks reach the
            // end of the block.
            ASSERT_EQ(f.next, n) << n << " frames from " << done;
            offset += n;
            done += n;
        }
        EXPECT_TRUE(Identical(out, expected));
    }
}

TEST(Core, clear_draws_one_number_per_byte_slot_0_first_and_keeps_slot_and_rate) {
    dendrelCore core;
    core.SetCurrent(2);
    core.SetMutationPercent(7);
    // reference starts from the same seed and replays the draws Clear received, so each byte can
    // be checked against its own draw.
    CountingRandom random(3), reference(3);
    core.Clear(random);
    EXPECT_EQ(random.Draws, NumSlots * GenomeBytes);
    // The loop order is the contract: slot by slot, byte by byte, each byte being the low eight
    // bits of one draw.
    for (int i = 0; i < NumSlots; i++)
        for (int j = 0; j < GenomeBytes; j++)
            ASSERT_EQ(core.GetGenome(i)[j], reference.Next() & 0xff) << i << " " << j;
    EXPECT_EQ(core.GetCurrent(), 2);
    EXPECT_EQ(core.GetMutationPercent(), 7);
}

TEST(Core, breed_draws_per_byte_and_again_per_mutated_byte) {
    struct Case {
        int percent;
        long draws; // -1: between the two bounds
    };
    // Breeding fills the three slots other than the current one, at one draw per byte. Rates of 0
    // and below mutate nothing and stay at 3 * GenomeBytes; 100 and above mutate every byte and
    // double that. At 30 the count depends on the draws, so only bounds are checked.
    for (const Case c : {Case{0, 3 * GenomeBytes}, Case{-5, 3 * GenomeBytes},
                         Case{100, 6 * GenomeBytes}, Case{250, 6 * GenomeBytes}, Case{30, -1}}) {
        SCOPED_TRACE(c.percent);
        dendrelCore core;
        core.SetPatch(Random(8, 1));
        core.SetMutationPercent(c.percent);
        CountingRandom random(9);
        core.Breed(random);
        if (c.draws >= 0) {
            EXPECT_EQ(random.Draws, c.draws);
        } else {
            EXPECT_TRUE(random.Draws > 3 * GenomeBytes && random.Draws < 6 * GenomeBytes);
        }
        EXPECT_EQ(std::memcmp(core.GetGenome(1), Random(8, 1).Genome[1], GenomeBytes), 0);
        if (c.percent <= 0) {
            // Without mutation the other three slots become plain copies of the parent, slot 1.
            for (int i : {0, 2, 3})
                EXPECT_EQ(std::memcmp(core.GetGenome(i), core.GetGenome(1), GenomeBytes), 0);
        }
    }
}

TEST(Core, reports_each_rebuilt_slot_in_order_and_breed_skips_the_current_one) {
    std::vector<int> rebuilt;
    dendrelCore core;
    // The listener is a plain function pointer, so the vector travels through the user argument;
    // it is declared before the core and therefore outlives it.
    core.SetRebuildListener(
        [](void* user, int slot) { static_cast<std::vector<int>*>(user)->push_back(slot); },
        &rebuilt);
    CountingRandom random(1);
    core.Clear(random);
    core.SetCurrent(2);
    core.Breed(random);
    core.SetPatch(Random(2, 0));
    // The list reads as 0 1 2 3 from Clear, 0 1 3 from Breed with slot 2 current, and 0 1 2 3 from
    // SetPatch. SetCurrent adds nothing.
    EXPECT_EQ(rebuilt, (std::vector<int>{0, 1, 2, 3, 0, 1, 3, 0, 1, 2, 3}));
}

TEST(Core, after_a_reset_the_networks_run_as_freshly_loaded_ones) {
    const Patch p = Random(6, 3);
    const Signals warmup = Inputs(5000, 7), in = Inputs(4000, 8);
    dendrelCore used, fresh;
    used.SetPatch(p);
    Processed(used, warmup, Uneven, Timing::BeforeSlots, false);
    fresh.SetPatch(p);
    const Signals expected = Processed(fresh, in, Uneven, Timing::BeforeSlots, false);
    // If the warm-up changed nothing, the comparison after the reset would pass even with a reset
    // that does nothing.
    ASSERT_FALSE(Identical(Processed(used, in, Uneven, Timing::BeforeSlots, false), expected))
        << "the warm-up left no state behind";
    used.SetPatch(p);
    // Warmed up again so that the reset has state to clear. Processed starts its offset at 0 each
    // time, so the position cannot account for a difference.
    Processed(used, warmup, Uneven, Timing::BeforeSlots, false);
    used.ResetRunningState();
    EXPECT_TRUE(Identical(Processed(used, in, Uneven, Timing::BeforeSlots, false), expected));
}

TEST(Core, truncated_percent_keeps_the_editors_rounding) {
    struct Case {
        float fraction;
        int percent;
    };
    // 0.02f lies slightly below 0.02, so a hundred times it is about 1.99999996 and truncates to
    // 1, while 0.05f lies slightly above and gives 5. A product rounded to float would lose this
    // difference. Negative values truncate towards zero, NaN gives 0, and values beyond int end at
    // its limits.
    for (const Case c : {Case{0.02f, 1}, Case{0.01f, 0}, Case{0.29f, 28}, Case{0.05f, 5},
                         Case{0.25f, 25}, Case{1.0f, 100}, Case{0.999f, 99}, Case{-0.5f, -50},
                         Case{NAN, 0}, Case{1e30f, INT_MAX}, Case{-1e30f, INT_MIN}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(dendrelCore::TruncatedPercent(c.fraction), c.percent);
    }
}

} // namespace
