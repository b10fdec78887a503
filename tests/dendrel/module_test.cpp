/*
 * Runs the module without an editor: audio blocks through Execute, and the operations on its four
 * genomes, selected slot and mutation rate. FollowerGenome turns a change of input into a change
 * of output, which makes the moments of evaluation and the order of writes measurable. Randomising
 * and breeding are checked by reseeding std::rand and replaying the draws, so those tests depend
 * on the number and order of the draws as well as on their values.
 */
#include "ModuleFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

TEST(Module, describes_itself_to_the_host) {
    dendrel m;
    EXPECT_EQ(m.GetName(), "dendrel");
    HostInfo h{};
    h.BlockSize = 64;
    PluginInfo& info = m.Initialise(&h);
    EXPECT_EQ(info.Width, 214);
    EXPECT_EQ(info.Height, 244);
    EXPECT_EQ(info.NumInputs, 8);
    EXPECT_EQ(info.NumOutputs, 8);
    const std::vector<std::string> tips = {"in 1",  "in 2",  "in 3",  "in 4",  "in 5",  "in 6",
                                           "in 7",  "in 8",  "out 1", "out 2", "out 3", "out 4",
                                           "out 5", "out 6", "out 7", "out 8"};
    EXPECT_EQ(info.PortTips, tips);
    EXPECT_EQ(m.GetCurrent(), 0);
    EXPECT_EQ(m.GetMutation(), 2 * 0.01f);
}

TEST(Module, before_any_genome_is_loaded_writes_silence_and_marks_every_output_written) {
    ModuleFixture f(100);
    // The outputs are preset to the opposite of what is expected, so the zeros and the cleared
    // flag must come from Execute.
    for (int k = 0; k < 8; k++)
        f.Out(k)->Set(0.5f), f.Out(k)->m_IsEmpty = true;
    f.module.Execute();
    for (int k = 0; k < 8; k++) {
        EXPECT_FALSE(f.Out(k)->m_IsEmpty);
        for (int n = 0; n < 100; n++)
            ASSERT_EQ(f.Out(k)->m_Data[n], 0.0f) << "output " << k << " sample " << n;
    }
}

TEST(Module, execute_before_initialise_does_nothing) {
    dendrel m;
    m.Execute();
    Sample* s = nullptr;
    EXPECT_FALSE(m.GetOutput(0, &s));
}

// Feeds a rising ramp, continuous across blocks, to input 0 of a follower network and returns
// the sample indices (counted over all blocks) at which output 0 changed.
std::vector<long> ChangePoints(int blockSize, int blocks) {
    ModuleFixture f(blockSize);
    f.Load(PatchText(0, {FollowerGenome(), FollowerGenome(), FollowerGenome(), FollowerGenome()}));
    Sample in(blockSize);
    f.module.SetInput(0, &in);
    std::vector<long> changes;
    // NaN equals nothing, so !(v == last) counts the very first sample as a change and records the
    // first evaluation. From then on the strictly rising output changes at an evaluation and holds
    // in between.
    float last = std::numeric_limits<float>::quiet_NaN();
    for (int b = 0; b < blocks; b++) {
        for (int n = 0; n < blockSize; n++)
            in.m_Data[n] = float(b * blockSize + n) / 4096.0f;
        f.module.Execute();
        for (int n = 0; n < blockSize; n++) {
            const float v = f.Out(0)->m_Data[n];
            if (!(v == last))
                changes.push_back(long(b) * blockSize + n);
            last = v;
        }
    }
    return changes;
}

TEST(ModuleProcessing, evaluates_at_every_fiftieth_sample_counted_from_each_block_start) {
    struct Case {
        int blockSize, blocks;
        std::vector<long> evaluations;
    };
    // The count starts over with the block: with 60 samples, evaluations fall at 0 and 50, then at
    // 60 and 110, not at 100. With blocks of one sample, every sample is evaluated.
    const Case cases[] = {
        {256, 2, {0, 50, 100, 150, 200, 250, 256, 306, 356, 406, 456, 506}},
        {60, 3, {0, 50, 60, 110, 120, 170}},
        {1, 4, {0, 1, 2, 3}},
        {50, 2, {0, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangePoints(c.blockSize, c.blocks), c.evaluations) << "block " << c.blockSize;
}

TEST(ModuleProcessing, holds_the_selected_networks_outputs_between_evaluations) {
    // A block of 50 holds a single evaluation, at sample 0, so the network's output after Execute
    // is what the whole block must contain.
    ModuleFixture f(50);
    std::srand(3);
    f.module.Clear();
    for (int slot : {0, 2, 3, 1}) {
        f.module.SetCurrent(slot);
        f.module.Execute();
        const neural_net& net = f.module.GetNet(slot);
        for (int k = 0; k < 8; k++)
            for (int n = 0; n < 50; n++)
                ASSERT_EQ(f.Out(k)->m_Data[n], net.get_output(k)) << "slot " << slot;
    }
}

TEST(ModuleProcessing, an_unconnected_input_reads_zero) {
    ModuleFixture f(50);
    f.Load(PatchText(0, {FollowerGenome(3), Genome{}, Genome{}, Genome{}}));
    f.module.Execute();
    EXPECT_EQ(f.module.GetNet(0).inputs[3], 0.0f);
    EXPECT_EQ(f.Out(0)->m_Data[49], squash(0.0f, 1.0f, 0.5f));
}

TEST(ModuleProcessing, inputs_and_outputs_the_host_removed_are_absent_not_overrun) {
    ModuleFixture f(50);
    f.Load(PatchText(0, {FollowerGenome(7), Genome{}, Genome{}, Genome{}}));
    Sample in(50), shortIn(10);
    in.Set(0.75f);
    f.module.SetInput(7, &in);
    // Input 6 has 10 samples for a block of 50 and is expected to read as zero. Input 7 is taken
    // away by RemoveInput, so the network that follows it sees 0 and not 0.75.
    f.module.SetInput(6, &shortIn);
    f.module.RemoveInput(); // input 7 gone
    f.module.RemoveOutput();
    f.module.Execute();
    EXPECT_EQ(f.module.GetNet(0).inputs[7], 0.0f);
    EXPECT_EQ(f.module.GetNet(0).inputs[6], 0.0f);
    EXPECT_EQ(f.Out(7), nullptr);
    EXPECT_EQ(f.Out(0)->m_Data[0], squash(0.0f, 1.0f, 0.5f));
}

// Input 0 is wired to our own output 0, and every slot's network follows input 0. At an
// evaluation sample slot 0 sees what the previous block left there; slots 1 to 3 see what was
// written after slot 0's step.
TEST(ModuleProcessing, an_input_wired_to_its_own_output_sees_the_writes_between_slot_steps) {
    ModuleFixture f(50);
    f.Load(PatchText(0, {FollowerGenome(), FollowerGenome(), FollowerGenome(), FollowerGenome()}));
    f.module.SetInput(0, f.Out(0));
    f.Out(0)->m_Data[0] = 0.5f;
    f.module.Execute();
    const float first = squash(0.5f, 1.0f, 0.5f);
    EXPECT_EQ(f.module.GetNet(0).inputs[0], 0.5f);
    for (int slot = 1; slot < 4; slot++)
        EXPECT_EQ(f.module.GetNet(slot).inputs[0], first) << "slot " << slot;
    EXPECT_EQ(f.Out(0)->m_Data[0], first);

    // With slot 2 selected the writes carry slot 2's output: its old one up to its own step,
    // its new one after it.
    const float second = squash(first, 1.0f, 0.5f);
    f.module.SetCurrent(2);
    f.module.Execute();
    // Slot 2 read first in the block before, so its old output is squash(first), which is second.
    // Slots 1 and 2 read that; slot 3 steps after slot 2 and reads squash(second).
    EXPECT_EQ(f.module.GetNet(0).inputs[0], first);
    EXPECT_EQ(f.module.GetNet(1).inputs[0], second);
    EXPECT_EQ(f.module.GetNet(2).inputs[0], second);
    EXPECT_EQ(f.module.GetNet(3).inputs[0], squash(second, 1.0f, 0.5f));
}

std::vector<int> RandSequence(unsigned seed, int count) {
    std::srand(seed);
    std::vector<int> r(count);
    for (int& v : r)
        v = std::rand();
    return r;
}

TEST(ModuleRandomise, draws_576_numbers_slot_0_byte_0_first_and_keeps_slot_and_rate) {
    ModuleFixture f;
    // One number more than the 576 bytes of four genomes: finding expected[576] next after Clear
    // shows that it drew 576, no more and no fewer.
    const std::vector<int> expected = RandSequence(11, 577);
    f.module.SetCurrent(3);
    std::srand(11);
    f.module.Clear();
    EXPECT_EQ(std::rand(), expected[576]);
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 144; b++)
            ASSERT_EQ(f.module.GetGenome(i)[b], expected[i * 144 + b] & 0xff);
    EXPECT_EQ(f.module.GetCurrent(), 3);
    EXPECT_EQ(f.module.GetMutation(), 2 * 0.01f);
}

// The breeding rule written out, to predict a breed from the same random sequence.
struct BreedCase {
    int current;
    float rate;
};

TEST(ModuleBreeding, copies_the_current_genome_mutating_each_byte_at_the_rate) {
    // A rate of -1.0 is -100 percent, below any draw, so nothing mutates; 3.0 is 300 percent,
    // above any draw, so each bred byte does.
    const BreedCase cases[] = {{0, 0.0f}, {2, 0.05f}, {3, 0.5f}, {1, 1.0f}, {2, -1.0f}, {0, 3.0f}};
    for (const BreedCase& c : cases) {
        ModuleFixture f;
        std::srand(5);
        f.module.Clear();
        f.module.SetCurrent(c.current);
        f.module.SetMutation(c.rate);
        const int percent = int(double(c.rate) * 100.0);
        std::array<Genome, 4> before;
        for (int i = 0; i < 4; i++)
            std::copy_n(f.module.GetGenome(i), 144, before[i].begin());

        std::srand(99);
        f.module.Breed();
        // The number that follows the breed marks how far the sequence was used; the replay below
        // must arrive at the same one.
        const int after = std::rand();

        std::srand(99);
        int draws = 0, mutated = 0;
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 144; j++) {
                unsigned char want = before[c.current][j];
                // The current slot stays as it is and uses no draws. In the others a byte costs
                // one draw for the decision and, if it mutates, a second for its new value: 3 *
                // 144 = 432 draws at least, 864 when all mutate.
                if (i != c.current) {
                    draws++;
                    if (std::rand() % 100 < percent) {
                        want = std::rand() & 0xff;
                        draws++, mutated++;
                    }
                }
                ASSERT_EQ(f.module.GetGenome(i)[j], want) << "slot " << i << " byte " << j;
            }
        }
        EXPECT_EQ(std::rand(), after) << "rate " << c.rate;
        EXPECT_EQ(draws, 432 + mutated);
        if (percent <= 0) {
            EXPECT_EQ(mutated, 0);
        }
        if (percent >= 100) {
            EXPECT_EQ(draws, 864);
        }
    }
}

TEST(ModuleBreeding, rebuilds_the_bred_networks_but_keeps_their_state) {
    ModuleFixture f(50);
    std::srand(8);
    f.module.Clear();
    f.module.Execute();
    const float kept = f.module.GetNet(1).neurons[5].output;
    // At rate 0 the bred slot gets exactly the parent's wiring. No block runs after the breed, so
    // a neuron's output must still be the one from before: breeding changes the wiring without
    // resetting the running state.
    f.module.SetMutation(0.0f);
    f.module.Breed();
    const neural_net& bred = f.module.GetNet(1);
    const neural_net& parent = f.module.GetNet(0);
    for (int j = 0; j < 17; j++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(bred.neurons[j].sources[k], parent.neurons[j].sources[k]);
    EXPECT_EQ(bred.neurons[5].output, kept);
}

TEST(ModuleMutation, rate_is_truncated_to_whole_percent) {
    // Floats just below their decimal value lose a percent: 0.29f times 100 is 28.9999992 and
    // gives 28, while 0.05f lies slightly above and gives 5. Rates outside 0 to 1 are kept, too
    // large ones stop at the greatest int, and NaN becomes 0.
    const std::pair<float, int> cases[] = {
        {0.02f, 1},
        {0.01f, 0},
        {0.29f, 28},
        {0.05f, 5},
        {0.25f, 25},
        {0.5f, 50},
        {1.0f, 100},
        {0.999f, 99},
        {0.0f, 0},
        {-0.5f, -50},
        {2.5f, 250},
        {1e30f, std::numeric_limits<int>::max()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (auto [rate, percent] : cases) {
        dendrel m;
        m.SetMutation(rate);
        EXPECT_EQ(m.GetMutation(), float(percent) * 0.01f) << "rate " << rate;
    }
}

TEST(ModuleSelection, a_slot_outside_0_to_3_is_ignored) {
    dendrel m;
    // Slot 2 differs from the initial 0, so a bad slot that reset the selection would be noticed
    // too.
    m.SetCurrent(2);
    for (int bad : {-1, 4, 1000})
        m.SetCurrent(bad);
    EXPECT_EQ(m.GetCurrent(), 2);
}

} // namespace
