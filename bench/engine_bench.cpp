// The engine alone: squash on each of its paths and on the arguments recorded from networks in
// use, std::pow on the same arguments (squash's yardstick), and one network run on random decoded
// genomes fed noise and sines.
#include "bench/BenchRig.h"
#include "engine/neural_net.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Args {
    float activity;
    float threshold;
    float steepness;
};

constexpr int NumCases = 4096;

// Thresholds and steepnesses as genomes decode them; activities as three weights of -4..4 times
// neuron outputs of -1..1 give them.
float decoded_threshold(std::mt19937& rng) {
    return float(1.0 + double(rng() % 256) * double(0.02f));
}
float decoded_steepness(std::mt19937& rng) {
    return float(1 + rng() % 255) * 0.00390625f;
}

bool whole_excess(const Args& c) {
    const double e = double(c.threshold) - double(c.activity);
    return e == std::trunc(e);
}

std::vector<Args> fractional_cases() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> activity(-12.0f, 12.0f);
    std::vector<Args> cases;
    while (cases.size() < NumCases) {
        const Args c{activity(rng), decoded_threshold(rng), decoded_steepness(rng)};
        if (!whole_excess(c))
            cases.push_back(c);
    }
    return cases;
}

std::vector<Args> whole_cases() {
    std::mt19937 rng(12);
    std::vector<Args> cases;
    while (cases.size() < NumCases) {
        // Multiples of 1/64 plus a whole number stay exact, so the excess is whole.
        const float activity = float(int(rng() % 1537) - 768) / 64.0f;
        const int excess = int(rng() % 25) - 12;
        cases.push_back({activity, activity + float(excess), decoded_steepness(rng)});
    }
    return cases;
}

// Steepness 0 as a zero steepness byte gives it: activity below the threshold (p = 0) or above
// it by a whole number (an infinite power). A fractional excess above the threshold is the
// diagnostic path, which prints, and is not measured.
std::vector<Args> zero_steepness_cases() {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> below(0.001f, 12.0f);
    std::vector<Args> cases;
    while (cases.size() < NumCases) {
        const float threshold = decoded_threshold(rng);
        const Args c = rng() % 4 == 0 ? Args{threshold + float(1 + rng() % 4), threshold, 0.0f}
                                      : Args{threshold - below(rng), threshold, 0.0f};
        // Rounding can make a whole excess in floats fractional in double.
        if (c.activity < c.threshold || whole_excess(c))
            cases.push_back(c);
    }
    return cases;
}

// Inputs to the networks: the benchmarks' noise and sines, one evaluation every 50 samples.
class EvaluationInputs {
public:
    explicit EvaluationInputs(unsigned seed) : signals_(1, seed) {}
    void Next(neural_net& net) {
        for (int k = 0; k < net_shape::NumInputs; k++)
            net.inputs[k] = signals_.Window(k)[0];
    }
    void Advance() {
        for (int i = 0; i < 50; i++)
            signals_.Advance();
    }

private:
    bench::Signals signals_;
};

std::vector<neural_net> random_nets(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<neural_net> nets{size_t(count)};
    for (neural_net& net : nets) {
        unsigned char genome[net_shape::GenomeBytes];
        for (unsigned char& b : genome)
            b = static_cast<unsigned char>(rng());
        // A zero steepness can print the range diagnostic at every run, and the benchmark would
        // time the terminal.
        for (int j = 0; j < net_shape::NumNeurons; j++)
            genome[j * net_shape::GeneBytes + 1] |= 1;
        net.build(genome);
    }
    return nets;
}

// The arguments squash meets in use: every call of random networks fed noise and sines, after
// they have settled, in the order they come.
std::vector<Args> recorded_cases() {
    constexpr int Settle = 20, Recorded = bench::RecordedEvaluations;
    std::vector<neural_net> nets = random_nets(bench::RecordedNets, 15);
    EvaluationInputs inputs(15);
    std::vector<Args> cases;
    for (int step = 0; step < Settle + Recorded; step++) {
        for (neural_net& net : nets) {
            inputs.Next(net);
            // neural_net::run written out, to see each neuron's arguments.
            for (neuron& n : net.neurons) {
                for (int k = 0; k < net_shape::NeuronInputs; k++) {
                    const int source = n.sources[k];
                    n.inputs[k] = source < 0 ? 0.0f
                                  : source < net_shape::NumNeurons
                                      ? net.neurons[source].output
                                      : net.inputs[source - net_shape::FirstInput];
                }
                double sum = 0.0;
                for (int k = 0; k < net_shape::NeuronInputs; ++k)
                    sum += double(n.inputs[k]) * double(n.weights[k]);
                if (step >= Settle)
                    cases.push_back({float(sum), n.threshold, n.steepness});
                n.calculate();
            }
            net.update_outputs();
        }
        inputs.Advance();
    }
    return cases;
}

void run_squash(benchmark::State& state, const std::vector<Args>& cases) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Args& c : cases)
            sum += squash(c.activity, c.threshold, c.steepness);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cases.size()));
}

void BM_SquashWhole(benchmark::State& state) {
    run_squash(state, whole_cases());
}
void BM_SquashFractional(benchmark::State& state) {
    run_squash(state, fractional_cases());
}
void BM_SquashZeroSteepness(benchmark::State& state) {
    run_squash(state, zero_steepness_cases());
}
void BM_SquashRecorded(benchmark::State& state) {
    run_squash(state, recorded_cases());
}

// The lanes: four calls at once.
void run_squash_four(benchmark::State& state, const std::vector<Args>& cases) {
    std::vector<float> activity, threshold, steepness;
    for (const Args& c : cases) {
        activity.push_back(c.activity);
        threshold.push_back(c.threshold);
        steepness.push_back(c.steepness);
    }
    const size_t whole = cases.size() / 4 * 4;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < whole; i += 4) {
            float result[4];
            squash_four(&activity[i], &threshold[i], &steepness[i], result);
            sum += result[0] + result[1] + result[2] + result[3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(whole));
}
void BM_SquashFourRecorded(benchmark::State& state) {
    run_squash_four(state, recorded_cases());
}

// What squash is held against: one std::pow of the same steepness and excess.
void run_pow(benchmark::State& state, const std::vector<Args>& cases) {
    for (auto _ : state) {
        double sum = 0.0;
        for (const Args& c : cases)
            sum += std::pow(double(c.steepness), double(c.threshold) - double(c.activity));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cases.size()));
}
void BM_StdPowFractional(benchmark::State& state) {
    run_pow(state, fractional_cases());
}
void BM_StdPowRecorded(benchmark::State& state) {
    run_pow(state, recorded_cases());
}

// The target's own measurement: both loops alternate within every iteration, so that both see the
// same state of the machine (clock, caches, neighbours on the core), on the recorded arguments.
void BM_SquashVsPow(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<Args> cases = recorded_cases();
    Clock::duration squash_time{}, pow_time{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        float sum = 0.0f;
        for (const Args& c : cases)
            sum += squash(c.activity, c.threshold, c.steepness);
        benchmark::DoNotOptimize(sum);
        const Clock::time_point middle = Clock::now();
        double pow_sum = 0.0;
        for (const Args& c : cases)
            pow_sum += std::pow(double(c.steepness), double(c.threshold) - double(c.activity));
        benchmark::DoNotOptimize(pow_sum);
        squash_time += middle - start;
        pow_time += Clock::now() - middle;
    }
    state.counters["ratio"] = double(squash_time.count()) / double(pow_time.count());
}

// Four networks as lanes, against four run() calls on the same networks and inputs.
void BM_RunFour(benchmark::State& state) {
    constexpr int NumNets = 16;
    std::vector<neural_net> nets = random_nets(NumNets, 14);
    EvaluationInputs inputs(14);
    for (auto _ : state) {
        for (int i = 0; i < NumNets; i += 4) {
            neural_net* const four[4] = {&nets[size_t(i)], &nets[size_t(i) + 1],
                                         &nets[size_t(i) + 2], &nets[size_t(i) + 3]};
            for (neural_net* net : four)
                inputs.Next(*net);
            run_four(four);
            benchmark::DoNotOptimize(nets[size_t(i)].outputs);
        }
        inputs.Advance();
    }
    state.SetItemsProcessed(state.iterations() * NumNets);
}

// Each run on the next evaluation's inputs.
void BM_NetRun(benchmark::State& state) {
    constexpr int NumNets = 16;
    std::vector<neural_net> nets = random_nets(NumNets, 14);
    EvaluationInputs inputs(14);
    for (auto _ : state) {
        for (neural_net& net : nets) {
            inputs.Next(net);
            net.run();
            benchmark::DoNotOptimize(net.outputs);
        }
        inputs.Advance();
    }
    state.SetItemsProcessed(state.iterations() * NumNets);
}

} // namespace

BENCHMARK(BM_SquashWhole)->Name("squash/whole");
BENCHMARK(BM_SquashFractional)->Name("squash/fractional");
BENCHMARK(BM_StdPowFractional)->Name("std_pow/fractional");
BENCHMARK(BM_SquashZeroSteepness)->Name("squash/steepness_0");
BENCHMARK(BM_SquashRecorded)->Name("squash/recorded");
BENCHMARK(BM_StdPowRecorded)->Name("std_pow/recorded");
BENCHMARK(BM_SquashVsPow)->Name("target/squash_vs_pow");
BENCHMARK(BM_NetRun)->Name("neural_net_run");
BENCHMARK(BM_RunFour)->Name("run_four");
BENCHMARK(BM_SquashFourRecorded)->Name("squash_four/recorded");
