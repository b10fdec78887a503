// The module under a long run with random user and host actions between blocks: randomise,
// breed, select, change the rate, undo and redo (one step or a held key's run of them), state out
// and back in, inputs connected to signals, to nothing and to the module's own outputs. After every
// block every output sample is finite and within -1 .. 1, exactly one view is on and it is the
// module's current slot, and the state written and read back is the same text. A model of the
// history (the states replaced, at most its bound) follows every action: each undo and redo must
// bring back exactly the genomes, slot and rate the model holds, and the history the host saves
// holds as many steps as the model.
//
// A million blocks run with the editor created and hidden, its controls driven through their
// callbacks as FLTK calls them; a shorter run shows the editor, so that every block also draws
// it, and delivers the actions as mouse and key events through FLTK.
#include "QuietStdout.h"
#include "dendrel/dendrel.h"
#include "dendrel/dendrelGUI.h"
#include "tests/support/FlEvents.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dendrel_shape;

#if defined(__SANITIZE_ADDRESS__)
constexpr long HiddenBlocks = 300000; // the sanitizers slow every block several times
constexpr long ShownBlocks = 20000;
#else
constexpr long HiddenBlocks = 1000000;
constexpr long ShownBlocks = 100000;
#endif

long Blocks(const char* variable, long fallback) {
    const char* v = std::getenv(variable);
    return v && *v ? std::atol(v) : fallback;
}

class Soak {
public:
    explicit Soak(int blockSize) {
        host.BlockSize = blockSize;
        host.SampleRate = 44100;
        module.Initialise(&host);
        shadow.Initialise(&host);
        gui = static_cast<dendrelGUI*>(module.CreateGUI());
        auto* group = static_cast<Fl_Group*>(gui->child(2));
        slider = static_cast<Fl_Slider*>(group->child(0));
        breed = static_cast<Fl_Button*>(group->child(1));
        randomise = static_cast<Fl_Button*>(group->child(2));
        for (int n = 0; n < NumSlots; n++)
            view[n] = static_cast<Fl_NeuralButton*>(group->child(3 + n));
        for (auto& s : signal)
            s = std::make_unique<Sample>(blockSize);
        for (int k = 0; k < NumOutputs; k++)
            module.GetOutput(k, &output[k]);
    }
    ~Soak() {
        for (int k = 0; k < NumInputs; k++)
            module.SetInput(k, nullptr);
        delete gui;
    }

    // One random action, as a user or the host would take it between blocks. With events, the
    // user's actions arrive as mouse gestures through FLTK; without, through the controls'
    // callbacks, as FLTK calls them.
    void Act(bool events) {
        const Generation before = Live();
        const int action = Pick(11);
        if (action >= 9) {
            Step(action == 9, events);
            return;
        }
        Do(action, events);
        // As the module records: the state replaced, when the genomes or the slot changed.
        const Generation after = Live();
        if (after.Current != before.Current ||
            std::memcmp(after.Genome, before.Genome, sizeof after.Genome) != 0) {
            undo.push_back(before);
            redo.clear();
            if (undo.size() > std::size_t(GenerationHistory::Capacity))
                undo.pop_front();
        }
    }

    // Undo or redo: mostly one step, sometimes a held key's run that may go past either end.
    void Step(bool back, bool events) {
        const int steps = Pick(16) ? 1 : 1 + Pick(GenerationHistory::Capacity + 32);
        for (int k = 0; k < steps && error.empty(); k++) {
            const Generation before = Live();
            if (events) {
                // Redo by either of its keys.
                const bool y = !back && Pick(2);
                const int state = back || y ? FL_CTRL : FL_CTRL | FL_SHIFT;
                if (!fl_events::Key(gui, y ? 'y' : 'z', state))
                    error =
                        "the editor did not take the key of " + std::string(back ? "undo" : "redo");
            } else if (back)
                module.Undo();
            else
                module.Redo();
            auto& from = back ? undo : redo;
            auto& to = back ? redo : undo;
            Generation expected = before;
            if (!from.empty()) {
                expected = from.back();
                from.pop_back();
                to.push_back(before);
            }
            if (Live() != expected)
                error = std::string(back ? "undo" : "redo") + " with " +
                        std::to_string(from.size()) + " steps left gave another state";
            (back ? counts.undo : counts.redo)++;
        }
    }

    // The genomes, slot and rate the module holds now.
    Generation Live() {
        Generation g;
        for (int n = 0; n < NumSlots; n++)
            std::memcpy(g.Genome[n], module.GetGenome(n), GenomeBytes);
        g.Current = module.GetCurrent();
        g.Mutation = int(std::lround(module.GetMutation() * 100.0f));
        return g;
    }

    // The host saves the history beside the patch and restores it: as many steps as the model.
    void SaveHistory() {
        std::stringstream s;
        module.StreamOutHistory(s);
        const std::string form = s.str();
        const auto* p = reinterpret_cast<const unsigned char*>(form.data());
        const std::size_t steps = undo.size() + redo.size();
        // Format 2: the live state it belongs to ahead of the steps.
        if (form.size() !=
                GenerationHistory::HeaderBytes + (steps + 1) * GenerationHistory::StepBytes ||
            (p[5] | p[6] << 8) != int(undo.size()) || (p[7] | p[8] << 8) != int(redo.size()))
            error = "the history saved holds other steps than the " + std::to_string(steps) +
                    " expected";
        else if (!module.StreamInHistory(s))
            error = "the history saved was refused";
        counts.history++;
    }

    void Do(int action, bool events) {
        switch (action) {
        case 0:
            Press(randomise, events);
            counts.randomise++;
            break;
        case 1:
            Press(breed, events);
            counts.breed++;
            break;
        case 2: {
            const int n = Pick(NumSlots);
            if (events) {
                fl_events::Click(gui, view[n]->x() + 1 + Pick(100), view[n]->y() + 1 + Pick(100));
            } else {
                view[n]->value(!view[n]->value()); // a toggle button flips before its callback
                view[n]->do_callback();
            }
            counts.select++;
            break;
        }
        case 3:
            if (events) {
                const int y = slider->y() + 5;
                fl_events::Press(gui, slider->x() + Pick(68), y);
                fl_events::Drag(gui, slider->x() + Pick(68), y);
                fl_events::Release(gui, slider->x() + Pick(68), y);
            } else {
                slider->value(Pick(1001) / 1000.0);
                slider->do_callback();
            }
            counts.rate++;
            break;
        case 4: { // the host saves and restores the state
            const std::string saved = Written(module);
            std::istringstream in(saved);
            module.StreamIn(in);
            if (Written(module) != saved)
                error = "the state saved and restored by the host changed";
            if (Pick(16) == 0)
                SaveHistory();
            counts.state++;
            break;
        }
        case 5: { // the host loads another module's state, with another slot selected
            const std::string other = Written(shadow);
            std::istringstream in(other);
            module.StreamIn(in);
            counts.state++;
            break;
        }
        case 6: // an input wired to one of the module's own outputs
            module.SetInput(Pick(NumInputs), output[Pick(NumOutputs)]);
            counts.connect++;
            break;
        case 7:
            module.SetInput(Pick(NumInputs), signal[Pick(NumInputs)].get());
            counts.connect++;
            break;
        default:
            module.SetInput(Pick(NumInputs), nullptr);
            counts.disconnect++;
            break;
        }
    }

    // New samples for the signal buffers: ordinary audio, extremes and denormals.
    void FillSignals() {
        for (auto& s : signal) {
            const int kind = Pick(8);
            for (int i = 0; i < s->m_Length; i++) {
                float v;
                switch (kind) {
                case 0:
                    v = std::ldexp(static_cast<float>(Pick(2001) - 1000), Pick(245) - 130);
                    break;
                case 1:
                    v = Pick(2) ? 3.4028235e38f : -3.4028235e38f;
                    break;
                case 2:
                    v = 1.0e-45f * static_cast<float>(Pick(5) - 2);
                    break;
                default:
                    v = static_cast<float>(Pick(20001) - 10000) / 10000.0f;
                    break;
                }
                s->m_Data[i] = v;
            }
            s->m_IsEmpty = false;
        }
    }

    // The checks made after every block: what failed first, or "".
    std::string Check() {
        for (int k = 0; k < NumOutputs; k++) {
            const Sample* s = output[k];
            if (s->m_IsEmpty)
                return "output " + std::to_string(k) + " marked empty";
            for (int i = 0; i < s->m_Length; i++) {
                const float v = s->m_Data[i];
                if (!(std::isfinite(v) && v >= -1.0f && v <= 1.0f))
                    return "output " + std::to_string(k) + " sample " + std::to_string(i) + " is " +
                           std::to_string(v);
            }
        }
        const int current = module.GetCurrent();
        int on = 0;
        for (auto* v : view)
            on += v->value() ? 1 : 0;
        if (current < 0 || current >= NumSlots || on != 1 || !view[current]->value())
            return "current slot " + std::to_string(current) + ", " + std::to_string(on) +
                   " views on";
        const std::string saved = Written(module);
        std::istringstream in(saved);
        shadow.StreamIn(in);
        if (Written(shadow) != saved)
            return "the state read back differs";
        return error;
    }

    // What failed first and in which block, or "". Standard output is quiet meanwhile, so the
    // result is reported afterwards.
    std::string Run(long blocks, bool events, int actionsPerHundred) {
        QuietStdout quiet;
        for (long b = 0; b < blocks; b++) {
            while (Pick(100) < actionsPerHundred)
                Act(events);
            FillSignals();
            module.Execute();
            const std::string failed = Check();
            if (!failed.empty())
                return "block " + std::to_string(b) + ": " + failed;
        }
        return "";
    }

    static std::string Written(dendrel& m) {
        std::ostringstream s;
        m.StreamOut(s);
        return s.str();
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    void Press(Fl_Button* b, bool events) {
        if (events)
            fl_events::Click(gui, b->x() + 1 + Pick(b->w() - 2), b->y() + 1 + Pick(b->h() - 2));
        else
            b->do_callback();
    }

    struct Counts {
        long randomise = 0, breed = 0, select = 0, rate = 0, undo = 0, redo = 0, state = 0,
             history = 0, connect = 0, disconnect = 0;
    } counts;
    // The model of the history: the states to undo to, the newest last, and those to redo to,
    // the next one last.
    std::deque<Generation> undo, redo;
    std::string error;

    HostInfo host{};
    dendrel module, shadow;
    dendrelGUI* gui = nullptr;
    Fl_Slider* slider = nullptr;
    Fl_Button* breed = nullptr;
    Fl_Button* randomise = nullptr;
    Fl_NeuralButton* view[NumSlots] = {};
    std::unique_ptr<Sample> signal[NumInputs];
    Sample* output[NumOutputs] = {};
    std::mt19937 rng{12345};
};

void Report(const char* what, long blocks, const Soak& s) {
    const auto& c = s.counts;
    std::printf(
        "%s: %ld blocks; randomise %ld, breed %ld, select %ld, rate %ld, undo %ld, redo %ld, "
        "state in %ld (history saved %ld), connect %ld, disconnect %ld\n",
        what, blocks, c.randomise, c.breed, c.select, c.rate, c.undo, c.redo, c.state, c.history,
        c.connect, c.disconnect);
}

TEST(Soak, a_million_blocks_with_random_actions_keep_every_output_in_range_and_the_state_whole) {
    const long blocks = Blocks("DENDREL_SOAK_BLOCKS", HiddenBlocks);
    Soak s(64);
    // The shadow module gets a state of its own, for the loads of another state.
    s.shadow.Clear();
    EXPECT_EQ(s.Run(blocks, false, 12), "");
    Report("hidden editor", blocks, s);
}

TEST(Soak, blocks_with_the_editor_shown_and_actions_as_mouse_events_keep_the_same_properties) {
    const long blocks = Blocks("DENDREL_SOAK_SHOWN_BLOCKS", ShownBlocks);
    Soak s(256);
    s.shadow.Clear();
    s.gui->show();
    fl_events::Settle();
    EXPECT_EQ(s.Run(blocks, true, 10), "");
    EXPECT_TRUE(s.gui->shown());
    Report("shown editor", blocks, s);
}

} // namespace
