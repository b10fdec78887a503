// The module's block loop evaluates only at evaluation samples and fills the held values in
// between. It must give, bit for bit, what the straightforward loop gives: every sample, every
// slot in turn, each slot's step writing all outputs, so that an input wired to one of the
// module's own outputs sees, at an evaluation sample, the value the step before it left.
#include "OmbrixSound/Sample.h"
#include "dendrel/dendrel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

using namespace dendrel_shape;

namespace {

// Every result outside squash's range, labelled with the slot it came from: the module's own
// label, or the slot the straightforward loop is running.
struct Reported {
    int slot;
    float result, activity;
    bool operator==(const Reported& o) const {
        return slot == o.slot && std::memcmp(&result, &o.result, sizeof result) == 0 &&
               std::memcmp(&activity, &o.activity, sizeof activity) == 0;
    }
};
std::vector<Reported> g_Reported;
int g_StraightSlot = -1;
void Record(float result, float activity, float, float) {
    g_Reported.push_back(
        {g_StraightSlot >= 0 ? g_StraightSlot : dendrel::EvaluatedSlot(), result, activity});
}

// The loop as written out sample by sample, on copies of the module's networks.
struct StraightforwardLoop {
    neural_net nets[NumSlots];
    int current = 0;

    void Process(const float* const* in, float* const* out, int frames, long offset) {
        for (int n = 0; n < frames; n++)
            for (neural_net& net : nets) {
                g_StraightSlot = int(&net - nets);
                if ((offset + n) % EvalPeriod == 0) {
                    for (int k = 0; k < NumInputs; k++)
                        net.inputs[k] = in[k] ? in[k][n] : 0.0f;
                    net.run();
                }
                for (int k = 0; k < NumOutputs; k++)
                    if (out[k])
                        out[k][n] = nets[current].get_output(k);
            }
        g_StraightSlot = -1;
    }
};

testing::AssertionResult SameBits(const float* fast, const float* straight, int frames) {
    for (int n = 0; n < frames; n++)
        if (std::memcmp(&fast[n], &straight[n], sizeof(float)) != 0)
            return testing::AssertionFailure()
                   << "sample " << n << ": the fast loop gives " << fast[n]
                   << ", the straightforward one " << straight[n];
    return testing::AssertionSuccess();
}

testing::AssertionResult SameState(const neural_net& fast, const neural_net& straight) {
    if (std::memcmp(&fast, &straight, sizeof(neural_net)) != 0)
        return testing::AssertionFailure() << "the networks' values differ";
    return testing::AssertionSuccess();
}

// What feeds an input: a signal from elsewhere, nothing, or one of the module's own outputs.
enum class Feed { Signal, Nothing, OwnOutput };

// A module and the straightforward loop, started from the same four random networks and wired
// alike: where the module's input k reads its own output m, the loop's reads its own output m.
class LoopPair {
public:
    LoopPair(int block, unsigned seed) : rng_(seed) {
        host_.BlockSize = block;
        module_.Initialise(&host_);
        std::srand(seed);
        module_.Clear();
        module_.SetCurrent(int(rng_() % NumSlots));
        for (int i = 0; i < NumSlots; i++)
            straight_.nets[i] = module_.GetNet(i);
        straight_.current = module_.GetCurrent();
        for (int k = 0; k < NumOutputs; k++) {
            module_.GetOutput(k, &fast_out_[k]);
            straight_out_[k].assign(fast_out_[k]->m_Data, fast_out_[k]->m_Data + block);
        }
        for (int k = 0; k < NumInputs; k++)
            signals_.push_back(std::make_unique<Sample>(block));
        // Every wiring has at least one input on an own output, and usually several kinds.
        for (int k = 0; k < NumInputs; k++) {
            const unsigned kind = k == 0 ? 2 : rng_() % 3;
            Wire(k,
                 kind == 0   ? Feed::Signal
                 : kind == 1 ? Feed::Nothing
                             : Feed::OwnOutput,
                 int(rng_() % NumOutputs));
        }
    }

    void Wire(int k, Feed feed, int m) {
        switch (feed) {
        case Feed::Signal:
            module_.SetInput(k, signals_[k].get());
            straight_in_[k] = signals_[k]->m_Data;
            break;
        case Feed::Nothing:
            module_.SetInput(k, nullptr);
            straight_in_[k] = nullptr;
            break;
        case Feed::OwnOutput:
            module_.SetInput(k, fast_out_[m]);
            straight_in_[k] = straight_out_[m].data();
            break;
        }
    }

    // No input reads an own output: the four slots may then run as lanes.
    void WireApart() {
        for (int k = 0; k < NumInputs; k++)
            Wire(k, rng_() % 4 == 0 ? Feed::Nothing : Feed::Signal, 0);
    }

    // Every fourth neuron of every slot with steepness 0, which reports at most evaluations.
    void ZeroSomeSteepnesses() {
        std::stringstream patch;
        patch << PatchVersion << " " << module_.GetCurrent();
        for (int i = 0; i < NumSlots; i++)
            for (int j = 0; j < GenomeBytes; j++)
                patch << " " << (j % 32 == 1 ? 0 : int(module_.GetGenome(i)[j]));
        module_.StreamIn(patch);
        for (int i = 0; i < NumSlots; i++)
            straight_.nets[i] = module_.GetNet(i);
    }

    // New signal for the next block; now and then the host's user selects another slot.
    void NextSignal() {
        std::uniform_real_distribution<float> value(-1.5f, 1.5f);
        for (auto& s : signals_)
            for (int n = 0; n < s->GetLength(); n++)
                s->m_Data[n] = value(rng_);
        if (rng_() % 5 == 0) {
            module_.SetCurrent(int(rng_() % NumSlots));
            straight_.current = module_.GetCurrent();
        }
    }

    // One block through Execute, and the same through the straightforward loop.
    void Execute() {
        module_.Execute();
        Straight();
    }
    void Straight() { straight_.Process(straight_in_, StraightOut(), host_.BlockSize, 0); }
    dendrel& Module() { return module_; }

    // A part of a block through Process at any phase, as a host that cuts blocks would call it.
    void Process(int frames, long offset, bool skip_an_output) {
        const float* in[NumInputs];
        float* fast[NumOutputs];
        float* const* straight = StraightOut();
        float* straight_some[NumOutputs];
        for (int k = 0; k < NumInputs; k++) {
            const Sample* s = module_.GetInput(unsigned(k));
            in[k] = s ? s->m_Data : nullptr;
        }
        for (int k = 0; k < NumOutputs; k++) {
            const bool skip = skip_an_output && k == 3;
            fast[k] = skip ? nullptr : fast_out_[k]->m_Data;
            straight_some[k] = skip ? nullptr : straight[k];
        }
        module_.Process(in, fast, frames, offset);
        straight_.Process(straight_in_, straight_some, frames, offset);
    }

    testing::AssertionResult Agree(int frames) {
        for (int k = 0; k < NumOutputs; k++) {
            testing::AssertionResult same =
                SameBits(fast_out_[k]->m_Data, straight_out_[k].data(), frames);
            if (!same)
                return same << " on output " << k;
        }
        for (int i = 0; i < NumSlots; i++) {
            testing::AssertionResult same = SameState(module_.GetNet(i), straight_.nets[i]);
            if (!same)
                return same << " in slot " << i;
        }
        return testing::AssertionSuccess();
    }

    bool AllOutputsWritten() {
        for (Sample* s : fast_out_)
            if (s->m_IsEmpty)
                return false;
        return true;
    }

    std::mt19937& rng() { return rng_; }

private:
    float* const* StraightOut() {
        for (int k = 0; k < NumOutputs; k++)
            straight_ptr_[k] = straight_out_[k].data();
        return straight_ptr_;
    }

    HostInfo host_{};
    dendrel module_;
    StraightforwardLoop straight_;
    std::mt19937 rng_;
    std::vector<std::unique_ptr<Sample>> signals_;
    Sample* fast_out_[NumOutputs] = {};
    std::vector<float> straight_out_[NumOutputs];
    float* straight_ptr_[NumOutputs] = {};
    const float* straight_in_[NumInputs] = {};
};

// The range diagnostic of a zero steepness is no concern here; it stays out of the test log.
class BlockLoop : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
};

// Sizes below, at and around the evaluation period and its multiples, odd ones among them.
const int BlockSizes[] = {1, 2, 7, 49, 50, 51, 60, 99, 100, 101, 256, 333, 1000};

TEST_F(BlockLoop, ExecuteGivesTheStraightforwardLoopsOutputsBitForBit) {
    for (int block : BlockSizes)
        for (unsigned seed = 1; seed <= 4; seed++) {
            LoopPair pair(block, seed * 100 + unsigned(block));
            for (int b = 0; b < 12; b++) {
                pair.NextSignal();
                pair.Execute();
                ASSERT_TRUE(pair.Agree(block))
                    << "block size " << block << ", seed " << seed << ", block " << b;
            }
            EXPECT_TRUE(pair.AllOutputsWritten()) << "block size " << block;
        }
}

TEST_F(BlockLoop, EveryInputReadingAnOwnOutputStillMatches) {
    for (int block : {1, 50, 51, 256})
        for (int m = 0; m < NumOutputs; m++) {
            LoopPair pair(block, unsigned(block * 10 + m));
            for (int k = 0; k < NumInputs; k++)
                pair.Wire(k, Feed::OwnOutput, (m + k) % NumOutputs);
            for (int b = 0; b < 8; b++) {
                pair.NextSignal();
                pair.Execute();
                ASSERT_TRUE(pair.Agree(block)) << "block size " << block << ", block " << b;
            }
        }
}

// Enough instances that their state no longer stays in the cache, which Execute then asks for
// ahead: still bit for bit, wired to their own outputs or apart, blocks interleaved as a host
// runs them.
TEST_F(BlockLoop, ManyInstancesGiveTheStraightforwardLoopsOutputs) {
    constexpr int Instances = 48;
    for (int block : {1, 50, 60, 256}) {
        std::vector<std::unique_ptr<LoopPair>> pairs;
        for (int i = 0; i < Instances; i++) {
            pairs.push_back(std::make_unique<LoopPair>(block, unsigned(block * 100 + i)));
            if (i % 2)
                pairs.back()->WireApart();
        }
        for (int b = 0; b < 6; b++)
            for (int i = 0; i < Instances; i++) {
                pairs[size_t(i)]->NextSignal();
                pairs[size_t(i)]->Execute();
                ASSERT_TRUE(pairs[size_t(i)]->Agree(block))
                    << "block size " << block << ", instance " << i << ", block " << b;
            }
    }
}

// A host may replace an output's buffer between blocks: the block after writes the new one, and
// nothing of the old, which is gone, is touched.
TEST(ManyInstances, AReplacedOutputIsTheOneWritten) {
    constexpr int Instances = 40, Block = 256;
    HostInfo host{};
    host.BlockSize = Block;
    std::vector<std::unique_ptr<dendrel>> modules;
    for (int i = 0; i < Instances; i++) {
        modules.push_back(std::make_unique<dendrel>());
        modules.back()->Initialise(&host);
        std::srand(unsigned(i + 1));
        modules.back()->Clear();
    }
    Sample signal(Block);
    signal.Set(0.5f);
    for (auto& m : modules)
        for (int k = 0; k < NumInputs; k++)
            m->SetInput(unsigned(k), &signal);
    testing::internal::CaptureStdout();
    for (auto& m : modules)
        m->Execute();
    dendrel& module = *modules[7];
    module.RemoveOutput();
    module.Execute();
    module.AddOutput();
    Sample* after = nullptr;
    ASSERT_TRUE(module.GetOutput(7, &after));
    ASSERT_TRUE(after->m_IsEmpty);
    for (auto& m : modules)
        m->Execute();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(after->m_IsEmpty);
    // The block's last samples hold what the selected network gave at its last evaluation.
    const float* outputs = module.GetNet(module.GetCurrent()).outputs;
    for (int k = 0; k < NumOutputs; k++) {
        Sample* s = nullptr;
        ASSERT_TRUE(module.GetOutput(unsigned(k), &s));
        EXPECT_EQ(std::memcmp(&s->m_Data[Block - 1], &outputs[k], sizeof(float)), 0)
            << "output " << k;
    }
}

// Inputs apart from the outputs, as render and the LV2 plugin have them: the slots run as four
// lanes, which must give the same outputs and networks, and report the same results in the same
// order with the same slots. The reports go to the test's own reporter, so nothing is printed.
TEST(LaneBlockLoop, SlotsRunAsLanesGiveTheSameOutputsAndReports) {
    set_squash_reporter(Record);
    // 1650 and 5000 hold more evaluations than the loop keeps at once.
    for (int block : {1, 7, 50, 60, 256, 1650, 5000})
        for (unsigned seed = 1; seed <= 3; seed++) {
            LoopPair pair(block, seed * 1000 + unsigned(block));
            long reports = 0;
            pair.WireApart();
            pair.ZeroSomeSteepnesses();
            for (int b = 0; b < 12; b++) {
                pair.NextSignal();
                g_Reported.clear();
                pair.Module().Execute();
                const std::vector<Reported> module_reports = g_Reported;
                g_Reported.clear();
                pair.Straight();
                ASSERT_TRUE(pair.Agree(block))
                    << "block size " << block << ", seed " << seed << ", block " << b;
                reports += long(g_Reported.size());
                ASSERT_TRUE(module_reports == g_Reported)
                    << "block size " << block << ": " << module_reports.size()
                    << " reports from the module, " << g_Reported.size() << " from the loop";
            }
            EXPECT_GT(reports, 0) << "block size " << block << ", seed " << seed;
        }
    set_squash_reporter(nullptr);
}

// The same as lanes, cut anywhere, across more evaluations than the loop keeps at once.
TEST(LaneBlockLoop, ProcessMatchesAtEveryPhaseAndWithAnOutputMissing) {
    set_squash_reporter(Record);
    for (unsigned seed = 1; seed <= 6; seed++) {
        constexpr int Block = 4000;
        LoopPair pair(Block, seed);
        pair.WireApart();
        long offset = 0;
        for (int part = 0; part < 30; part++) {
            pair.NextSignal();
            const int frames = 1 + int(pair.rng()() % Block);
            pair.Process(frames, offset, part % 3 == 0);
            ASSERT_TRUE(pair.Agree(frames))
                << "seed " << seed << ", " << frames << " frames from phase " << offset;
            offset += frames;
        }
    }
    set_squash_reporter(nullptr);
}

TEST_F(BlockLoop, ProcessMatchesAtEveryPhaseAndWithAnOutputMissing) {
    for (unsigned seed = 1; seed <= 6; seed++) {
        constexpr int Block = 300;
        LoopPair pair(Block, seed);
        long offset = 0;
        for (int part = 0; part < 40; part++) {
            pair.NextSignal();
            const int frames = 1 + int(pair.rng()() % Block);
            pair.Process(frames, offset, part % 3 == 0);
            ASSERT_TRUE(pair.Agree(frames))
                << "seed " << seed << ", " << frames << " frames from phase " << offset;
            offset += frames;
        }
    }
}

} // namespace
