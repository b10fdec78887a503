// Evolves states the way a user does in the editor (randomise, pick the slot that does most of
// what is wanted, breed from it, repeat), with rand() seeded by fixed numbers and the picking done
// by measuring each slot's outputs instead of listening. Prints each candidate's figures and
// writes the chosen states as preset files into the folder given.
//
//     dendrel_lv2_presets OUT_DIR
#include "core/PlatformRandom.h"
#include "core/dendrelCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace dendrel_shape;

namespace {
constexpr int Rate = 48000;
constexpr int Seconds = 2;
constexpr int Generations = 8;
constexpr unsigned SeedsTried = 6; // each character's first seed and the next five
constexpr int MutationPercent = 5;
constexpr float Silent = 1e-2f;
constexpr float Still = 1e-3f;

// What one slot's 8 outputs do, each reduced to one value per evaluation.
struct Figures {
    float level[NumOutputs]; // root mean square
    float step[NumOutputs];  // mean absolute change from one evaluation to the next
    float range[NumOutputs]; // maximum minus minimum
    float turns[NumOutputs]; // share of evaluations at which the output changes direction
    int silent = 0;          // outputs that never leave -Silent .. Silent
    int still = 0;           // outputs that hold one value (range below Still)
    float mean_step = 0.0f;
    float mean_range = 0.0f;
    float mean_turns = 0.0f;
};

// The test signal: eight sines, 0.5 peak, spread over two octaves upwards from 55 Hz.
void fill_inputs(std::vector<float> (&in)[NumInputs], long start, int frames) {
    for (int k = 0; k < NumInputs; k++)
        for (int n = 0; n < frames; n++)
            in[k][n] = float(0.5 * std::sin(2.0 * M_PI * 55.0 * std::pow(2.0, k / 4.0) *
                                            double(start + n) / Rate));
}

std::string patch_of(const dendrelCore& m) {
    std::ostringstream s;
    WritePatch(s, m.GetPatch());
    return s.str();
}

// Runs a fresh module holding the patch, with slot as the current one, from rest.
Figures measure(const std::string& patch, int slot) {
    auto m = std::make_unique<dendrelCore>();
    std::istringstream s(patch);
    Patch p;
    ReadPatch(s, p);
    m->SetPatch(p);
    m->SetCurrent(slot);
    constexpr int Block = 1000;
    std::vector<float> in[NumInputs], out[NumOutputs];
    for (auto& v : in)
        v.resize(Block);
    for (auto& v : out)
        v.resize(Block);
    const float* inp[NumInputs];
    float* outp[NumOutputs];
    for (int k = 0; k < NumInputs; k++)
        inp[k] = in[k].data();
    for (int k = 0; k < NumOutputs; k++)
        outp[k] = out[k].data();
    std::vector<float> held[NumOutputs];
    for (long done = 0; done < long(Rate) * Seconds; done += Block) {
        fill_inputs(in, done, Block);
        m->Process(inp, outp, Block, done);
        for (int k = 0; k < NumOutputs; k++)
            for (int n = 0; n < Block; n += EvalPeriod)
                held[k].push_back(out[k][n]);
    }
    Figures f;
    for (int k = 0; k < NumOutputs; k++) {
        const std::vector<float>& v = held[k];
        double sq = 0, step = 0;
        int turns = 0, moves = 0;
        float last = 0.0f;
        float lo = v[0], hi = v[0];
        for (size_t n = 0; n < v.size(); n++) {
            sq += double(v[n]) * v[n];
            if (n) {
                const float d = v[n] - v[n - 1];
                step += std::fabs(double(d));
                if (d != 0.0f) {
                    turns += moves && (d > 0.0f) != (last > 0.0f);
                    moves++;
                    last = d;
                }
            }
            lo = std::min(lo, v[n]);
            hi = std::max(hi, v[n]);
        }
        f.level[k] = float(std::sqrt(sq / v.size()));
        f.step[k] = float(step / (v.size() - 1));
        f.range[k] = hi - lo;
        f.turns[k] = moves > 1 ? float(turns) / float(moves - 1) : 0.0f;
        f.mean_turns += f.turns[k] / NumOutputs;
        if (hi - lo < Still)
            f.still++;
        if (lo > -Silent && hi < Silent)
            f.silent++;
        f.mean_step += f.step[k] / NumOutputs;
        f.mean_range += f.range[k] / NumOutputs;
    }
    return f;
}

// A neuron of zero steepness yields NaN for some activities, and the engine reports each one on
// standard output from inside processing: no preset may hold one in any slot.
bool reports_from_processing(const dendrelCore& m) {
    for (int slot = 0; slot < NumSlots; slot++)
        for (const neuron& n : m.GetNet(slot).neurons)
            if (n.steepness == 0.0f)
                return true;
    return false;
}

struct Character {
    const char* file;
    const char* label;
    unsigned seed;
    // Higher is more of the wanted behaviour.
    float (*score)(const Figures&);
    const char* description;
};

// Every output moves, and keeps its direction for several evaluations at a time.
float drift_score(const Figures& f) {
    if (f.still > 0 || f.mean_range < 0.2f)
        return -1.0f;
    return 1.0f - f.mean_turns;
}

// Jumps far and turns at nearly every evaluation.
float chatter_score(const Figures& f) {
    return f.mean_step * f.mean_turns;
}

// Most outputs hold one value while the rest move.
float still_score(const Figures& f) {
    if (f.still == NumOutputs)
        return -1.0f;
    return float(f.still) + f.mean_step;
}

const Character characters[] = {
    {"smooth", "Smooth", 11, drift_score,
     "every output moves and keeps its direction for several evaluations at a time"},
    {"fast-chatter", "Fast chatter", 23, chatter_score,
     "outputs jump far and turn at nearly every evaluation (every 50 samples)"},
    {"mostly-still", "Mostly still", 1, still_score,
     "most outputs hold one value, the others move"},
};

void print(const char* what, int gen, int slot, const Figures& f) {
    std::printf("%-13s gen %2d slot %d: still %d, mean step %.4f, range %.4f, turns %.3f\n", what,
                gen, slot + 1, f.still, f.mean_step, f.mean_range, f.mean_turns);
}

std::string describe(const Figures& f) {
    std::ostringstream s;
    s.precision(2);
    s << std::fixed << "Measured over " << Seconds << " s at " << Rate
      << " Hz with sines of 0.5 peak from 55 Hz on the inputs: per output step";
    for (float v : f.step)
        s << ' ' << v;
    s << "; range";
    for (float v : f.range)
        s << ' ' << v;
    s << "; turns";
    for (float v : f.turns)
        s << ' ' << v;
    s << ".";
    return s.str();
}

void write_preset(const std::string& dir, const Character& c, unsigned seed,
                  const std::string& patch, int slot, const Figures& f) {
    std::ofstream out(dir + "/" + c.file + ".ttl");
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        << "# Evolved from rand() seeded with " << seed << ": randomised, then " << Generations
        << " times the slot\n# scoring best was selected and bred at " << MutationPercent
        << " percent mutation; the best of seeds " << c.seed << " to " << c.seed + SeedsTried - 1
        << ". Written by dendrel_lv2_presets.\n"
        << "<urn:dendrel:lv2:dendrel:preset:" << c.file << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <urn:dendrel:lv2:dendrel> ;\n"
        << "    rdfs:label \"" << c.label << "\" ;\n"
        << "    rdfs:comment \"" << c.description << ". " << describe(f) << "\" ;\n"
        << "    lv2:port [\n        lv2:symbol \"slot\" ;\n        pset:value " << slot + 1
        << ".0\n    ] , [\n        lv2:symbol \"mutation\" ;\n        pset:value 2\n    ] ;\n"
        << "    state:state [\n        <urn:dendrel:lv2:dendrel#patch> \"\"\"" << patch
        << "\"\"\"\n    ] .\n";
}
} // namespace

int main(int argc, char** argv) {
    PlatformRandom random;
    if (argc == 3) {
        for (unsigned seed = 1; seed <= unsigned(std::atoi(argv[2])); seed++) {
            std::srand(seed);
            auto m = std::make_unique<dendrelCore>();
            m->Clear(random);
            for (int slot = 0; slot < NumSlots; slot++) {
                const Figures f = measure(patch_of(*m), slot);
                std::printf("seed %2u slot %d still %d step %.4f range %.4f turns %.3f\n", seed,
                            slot + 1, f.still, f.mean_step, f.mean_range, f.mean_turns);
            }
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: dendrel_lv2_presets OUT_DIR\n");
        return 2;
    }
    for (const Character& c : characters) {
        float kept_score = -1e30f;
        unsigned kept_seed = 0;
        std::string kept_patch;
        int kept_slot = 0;
        Figures kept_figures;
        for (unsigned seed = c.seed; seed < c.seed + SeedsTried; seed++) {
            std::srand(seed);
            auto m = std::make_unique<dendrelCore>();
            m->SetMutationPercent(MutationPercent);
            m->Clear(random);
            int best = 0;
            float best_score = -1e30f;
            Figures best_figures;
            for (int gen = 0; gen <= Generations; gen++) {
                const std::string patch = patch_of(*m);
                best_score = -1e30f;
                for (int slot = 0; slot < NumSlots; slot++) {
                    const Figures f = measure(patch, slot);
                    if (c.score(f) > best_score) {
                        best_score = c.score(f);
                        best = slot;
                        best_figures = f;
                    }
                }
                m->SetCurrent(best);
                if (gen < Generations)
                    m->Breed(random);
            }
            std::printf("seed %2u ", seed);
            print(c.file, Generations, best, best_figures);
            if (best_score > kept_score && !reports_from_processing(*m)) {
                kept_score = best_score;
                kept_seed = seed;
                kept_patch = patch_of(*m);
                kept_slot = best;
                kept_figures = best_figures;
            }
        }
        write_preset(argv[1], c, kept_seed, kept_patch, kept_slot, kept_figures);
    }
    return 0;
}
