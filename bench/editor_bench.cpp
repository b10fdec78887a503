// The editor, shown on an X display (Xvfb): the redraw that ends every block, one redraw() plus
// Fl::check() as Execute makes it, timed block by block with the X server's own drawing included;
// a whole Execute with the editor shown; the editor at 60 frames a second, the CPU time of this
// process and of the X server as a share of one core; and writing and reading one patch.
#include "bench/BenchRig.h"
#include "bench/CpuShare.h"
#include "bench/DrawingCounters.h"
#include "dendrel/dendrelGUI.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include <time.h>

namespace {

constexpr unsigned Seed = 1;

// One module with its editor shown, kept for every editor benchmark: showing a window is not
// what they measure.
class EditorRig {
public:
    EditorRig() : rig_(bench::TargetBlock, Seed) {
        // The rig's networks were chosen to keep the range diagnostic quiet; creating the editor
        // randomises them, so they are loaded back as a host loads a patch.
        std::stringstream patch;
        rig_.module().StreamOut(patch);
        Fl::visual(FL_DOUBLE);
        gui_ = static_cast<dendrelGUI*>(rig_.module().CreateGUI());
        rig_.module().StreamIn(patch);
        gui_->show();
        for (int i = 0; i < 20; i++) {
            Fl::check();
            XSync(fl_display, False);
        }
    }
    // Hidden first: nothing draws a window that is half destroyed.
    ~EditorRig() {
        gui_->hide();
        delete gui_;
    }

    bench::Rig& rig() { return rig_; }
    dendrelGUI& gui() { return *gui_; }

    // Every benchmark of the editor needs a display; without one FLTK would end the process.
    static EditorRig* Get(benchmark::State& state) {
        static const bool display = [] {
            Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
            if (d)
                XCloseDisplay(d);
            return d != nullptr;
        }();
        if (!display) {
            state.SkipWithError("needs an X display: run under Xvfb (scripts/bench.sh does)");
            return nullptr;
        }
        static EditorRig editor;
        return &editor;
    }

private:
    bench::Rig rig_;
    dendrelGUI* gui_ = nullptr;
};

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The networks move on between redraws, as they do between blocks; only the redraw is timed.
void BM_EditorRedraw(benchmark::State& state) {
    EditorRig* editor = EditorRig::Get(state);
    if (!editor)
        return;
    bench::Rig& rig = editor->rig();
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        rig.module().Process(rig.in(), rig.out(), rig.block(), 0);
        rig.Advance();
        const Clock::time_point start = Clock::now();
        editor->gui().redraw();
        Fl::check();
        // Until the server has drawn it too: the window's pixels are what the user sees.
        XSync(fl_display, False);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    const double period = rig.block() / bench::SampleRate;
    state.counters["median_us"] = median(times) * 1e6;
    state.counters["of_block"] = median(times) / period;
}

// The module's editor drawn 60 times a second, a block processed before each frame so that the
// networks move: its drawing stays as the synthesiser's contract has it, this only measures it.
void BM_EditorAt60(benchmark::State& state) {
    EditorRig* editor = EditorRig::Get(state);
    if (!editor)
        return;
    bench::Rig& rig = editor->rig();
    constexpr long Period = 1000000000L / 60;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    auto wait = [&] {
        next.tv_nsec += Period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    };
    XSync(fl_display, False);
    CpuShare share;
    const unsigned long requests = XNextRequest(fl_display);
    share.Start();
    for (auto _ : state) {
        rig.module().Process(rig.in(), rig.out(), rig.block(), 0);
        rig.Advance();
        editor->gui().redraw();
        Fl::check();
        wait();
    }
    XSync(fl_display, False);
    share.Stop();
    ReportDrawing(state, share, XNextRequest(fl_display) - requests);
}

void BM_EditorExecute(benchmark::State& state) {
    EditorRig* editor = EditorRig::Get(state);
    if (!editor)
        return;
    for (auto _ : state) {
        editor->rig().module().Execute();
        XSync(fl_display, False);
        editor->rig().Advance();
    }
    state.SetItemsProcessed(state.iterations() * editor->rig().block());
}

void BM_Stream(benchmark::State& state) {
    EditorRig* editor = EditorRig::Get(state);
    if (!editor)
        return;
    dendrel& module = editor->rig().module();
    for (auto _ : state) {
        std::stringstream patch;
        module.StreamOut(patch);
        module.StreamIn(patch);
        benchmark::DoNotOptimize(patch);
    }
}

} // namespace

BENCHMARK(BM_EditorRedraw)->Name("editor/redraw")->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_EditorExecute)->Name("editor/Execute");
BENCHMARK(BM_EditorAt60)
    ->Name("editor/60fps")
    ->Iterations(60 * 20)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream)->Name("editor/StreamOut+StreamIn");
