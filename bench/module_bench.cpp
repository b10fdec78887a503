// The module's block processing without an editor, as the host calls it: Execute on four random
// networks at several block sizes; the same block's essential work alone (the network runs it must
// make, one plain fill of the outputs and the one Fl::check() per block that the synthesiser's
// contract asks for), which Execute is held against; many instances in a chain, and the cost
// against block size. Every block reads the inputs' next block of noise and sines.
#include "bench/BenchRig.h"

#include <FL/Fl.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using namespace dendrel_shape;

namespace {

constexpr unsigned Seed = 1;

void count_samples(benchmark::State& state, int block, int64_t instances = 1) {
    state.SetItemsProcessed(state.iterations() * block * instances);
    // Seconds of sound made per second of processing.
    state.counters["rtf"] = benchmark::Counter(block / bench::SampleRate,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Execute(benchmark::State& state) {
    const int block = int(state.range(0));
    bench::Rig rig(block, Seed);
    for (auto _ : state) {
        rig.module().Execute();
        benchmark::ClobberMemory();
        rig.Advance();
    }
    count_samples(state, block);
}

// What any block loop must do: at every evaluation sample load the inputs and run the four
// networks (as lanes, the fastest way there is to run them), fill every output once and let the
// toolkit handle its events once. It starts from the
// same networks and inputs as the rig's module, so its networks take the same values block after
// block.
class EssentialWork {
public:
    explicit EssentialWork(bench::Rig& rig) : block_(rig.block()), in_(rig.in()), out_(rig.out()) {
        for (int i = 0; i < NumSlots; i++)
            nets_[i] = rig.module().GetNet(i);
        current_ = rig.module().GetCurrent();
    }

    void Process() {
        neural_net* const four[NumSlots] = {&nets_[0], &nets_[1], &nets_[2], &nets_[3]};
        for (int n = 0; n < block_; n += EvalPeriod) {
            for (neural_net& net : nets_)
                for (int k = 0; k < NumInputs; k++)
                    net.inputs[k] = in_[k][n];
            run_four(four);
        }
        for (int k = 0; k < NumOutputs; k++)
            std::fill(out_[k], out_[k] + block_, nets_[current_].outputs[k]);
        benchmark::ClobberMemory();
        Fl::check();
    }

private:
    int block_;
    const float* const* in_;
    float* const* out_;
    neural_net nets_[NumSlots];
    int current_;
};

void BM_EssentialWork(benchmark::State& state) {
    const int block = int(state.range(0));
    bench::Rig rig(block, Seed);
    EssentialWork work(rig);
    for (auto _ : state) {
        work.Process();
        rig.Advance();
    }
    count_samples(state, block);
}

// Execute's two parts apart: the block loop alone, and the toolkit call that ends every block.
void BM_Process(benchmark::State& state) {
    const int block = int(state.range(0));
    bench::Rig rig(block, Seed);
    for (auto _ : state) {
        rig.module().Process(rig.in(), rig.out(), block, 0);
        benchmark::ClobberMemory();
        rig.Advance();
    }
    count_samples(state, block);
}

void BM_FlCheck(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Fl::check());
}

using Clock = std::chrono::steady_clock;

// The target's own measurement: Execute and its essential work alternate block by block, so that
// both see the same state of the machine, on the same block of the inputs.
void BM_ExecuteVsEssential(benchmark::State& state) {
    bench::Rig rig(int(state.range(0)), Seed);
    EssentialWork work(rig);
    Clock::duration execute_time{}, work_time{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        rig.module().Execute();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        work.Process();
        execute_time += middle - start;
        work_time += Clock::now() - middle;
        rig.Advance();
    }
    state.counters["ratio"] = double(execute_time.count()) / double(work_time.count());
}

// Instances alike: the same four networks, all reading the first one's input buffers, each with
// its own networks and outputs. Every instance does exactly the single instance's work, so any
// growth of the cost per instance comes from their number alone (caches, memory).
std::vector<std::unique_ptr<bench::Rig>> Crowd(int count) {
    std::vector<std::unique_ptr<bench::Rig>> rigs;
    for (int i = 0; i < count; i++) {
        rigs.push_back(std::make_unique<bench::Rig>(bench::TargetBlock, Seed, i == 0));
        if (i > 0) {
            for (int k = 0; k < NumInputs; k++)
                rigs[i]->connect(k, rigs[0]->module().GetInput(unsigned(k)));
            rigs[i]->refresh_views();
        }
    }
    return rigs;
}

// Each block is processed by every instance in turn, as a host does.
void BM_Scale(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<std::unique_ptr<bench::Rig>> rigs = Crowd(count);
    for (auto _ : state) {
        for (const auto& rig : rigs)
            rig->module().Execute();
        rigs[0]->Advance();
    }
    count_samples(state, bench::TargetBlock, count);
}

// The target's own measurement: one block of 1000 instances, then 1000 blocks of one instance
// alike, in every iteration.
void BM_ScaleVsOne(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<std::unique_ptr<bench::Rig>> rigs = Crowd(count);
    bench::Rig one(bench::TargetBlock, Seed);
    Clock::duration many_time{}, one_time{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const auto& rig : rigs)
            rig->module().Execute();
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < count; i++) {
            one.module().Execute();
            one.Advance();
        }
        rigs[0]->Advance();
        many_time += middle - start;
        one_time += Clock::now() - middle;
    }
    state.counters["ratio"] = double(many_time.count()) / double(one_time.count());
}

// Block sizes that are multiples of the evaluation period, so that the work is exactly
// proportional to the size and the fit shows any extra growth.
void BM_ExecuteBySize(benchmark::State& state) {
    const int block = int(state.range(0));
    bench::Rig rig(block, Seed);
    for (auto _ : state) {
        rig.module().Execute();
        benchmark::ClobberMemory();
        rig.Advance();
    }
    state.SetComplexityN(block);
    count_samples(state, block);
}

} // namespace

BENCHMARK(BM_Execute)->Name("Execute")->Arg(1)->Arg(50)->Arg(60)->Arg(256)->Arg(4096);
BENCHMARK(BM_EssentialWork)->Name("EssentialWork")->Arg(1)->Arg(50)->Arg(60)->Arg(256)->Arg(4096);
BENCHMARK(BM_Process)->Name("Process")->Arg(256);
BENCHMARK(BM_FlCheck)->Name("Fl::check, no window");
BENCHMARK(BM_ExecuteVsEssential)
    ->Name("target/Execute_vs_essential")
    ->Arg(1)
    ->Arg(50)
    ->Arg(60)
    ->Arg(256);
BENCHMARK(BM_Scale)->Name("Scale")->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ScaleVsOne)->Name("target/scale_vs_one")->Arg(1000);
BENCHMARK(BM_ExecuteBySize)
    ->Name("ExecuteBySize")
    ->RangeMultiplier(2)
    ->Range(400, 12800)
    ->Complexity(benchmark::oN);
