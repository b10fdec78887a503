// The LV2 editor shown on an X display (Xvfb), receiving live values as the plugin sends them,
// once a block, handed over in a host's frames at 60 a second with the idle callback after each:
// the CPU time of this process and of the X server together, as a share of one core, and the X
// requests per frame; and the same frames at 600 a second, for what a frame's work costs on a
// core that does not sleep between them. The editor is linked in, as the editor binary holds it;
// scripts/editor-cost.sh measures the binary itself beside another build's.
#include "bench/CpuShare.h"
#include "bench/DrawingCounters.h"
#include "bench/UridTable.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"
#include "lv2/ui/dendrelUI.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

UridTable uridTable;
LV2_URID_Map& map = *uridTable.Get();

void Ignore(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

bool HaveDisplay() {
    static const bool display = [] {
        Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
        if (d)
            XCloseDisplay(d);
        return d != nullptr;
    }();
    return display;
}

void SleepUntil(timespec& next, long periodNs) {
    next.tv_nsec += periodNs;
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        next.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

// The editor's clock when frames come faster than 60 a second: a 60th of a second further at every
// frame.
FrameCap::Clock::time_point frameClock{};
FrameCap::Clock::time_point FrameClock() {
    return frameClock;
}

// Iterations are frames, each after the values of its blocks; the whole run is one measurement.
// At 60 a second the core sleeps between frames, as it does under a host. At a faster pace (600
// frames a second) the editor is told that a 60th of a second passed at every frame, so it draws
// every frame the same as at 60, with the core too busy to go cold: what a frame's own work costs,
// apart from waking up for it.
void RunEditor(benchmark::State& state, int pace) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs an X display: run under Xvfb (scripts/bench.sh does)");
        return;
    }
    const double scale = double(state.range(0)) / 100.0;
    const bool ownClock = pace != 60;
    auto ui = std::make_unique<dendrelUI>(&map, Ignore, nullptr, scale,
                                          ownClock ? FrameClock : FrameCap::Clock::now);
    UiMessages messages(&map);
    LV2_Atom_Forge forge;
    messages.InitForge(&forge);
    alignas(8) static uint8_t buffer[dendrel_ui::NotifyBytes];
    auto send = [&](const UiMessage& m) {
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        if (messages.Write(&forge, m)) {
            const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
            ui->PortEvent(dendrel_lv2::NotifyPort, uint32_t(lv2_atom_total_size(atom)),
                          messages.EventTransfer(), atom);
        }
    };
    std::mt19937 random(1);
    uint8_t genomes[dendrel_ui::PatchGenomeBytes];
    for (uint8_t& g : genomes)
        g = uint8_t(random());
    UiMessage patch;
    patch.kind = UiMessage::Patch;
    patch.genomes = genomes;
    patch.percent = 2;
    send(patch);
    ui->Panel().show();

    float values[dendrel_ui::ActivityValues];
    UiMessage activity;
    activity.kind = UiMessage::Activity;
    activity.values = values;
    int frame = 0, block = 0;
    // The plugin sends its values once a block, 187.5 times a second at 48 kHz and 256 frames
    // a block; a host hands over those of each of its frames, then calls the idle callback.
    constexpr int BlocksPerSecond4 = 4 * 48000 / 256;
    auto step = [&] {
        frame++;
        for (; block * 60 * 4 < frame * BlocksPerSecond4; block++) {
            // Every value moves, each with its own phase: the most a frame can have to draw.
            for (int i = 0; i < dendrel_ui::ActivityValues; i++)
                values[i] = float(std::sin(block * 60.0 / 187.5 * 0.07 + i * 0.9));
            send(activity);
        }
        // The editor's own frame period, to the tick.
        frameClock +=
            std::chrono::duration_cast<FrameCap::Clock::duration>(std::chrono::seconds(1)) /
            dendrelUI::FrameRate;
        ui->Idle();
        Fl::check();
    };
    const long period = 1000000000L / pace;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    // Half a second to settle: the first frames load fonts and colours.
    for (int i = 0; i < 30; i++) {
        step();
        SleepUntil(next, period);
    }
    XSync(fl_display, False);
    CpuShare share;
    const unsigned long requests = XNextRequest(fl_display);
    share.Start();
    for (auto _ : state) {
        step();
        SleepUntil(next, period);
    }
    XSync(fl_display, False);
    share.Stop();
    ReportDrawing(state, share, XNextRequest(fl_display) - requests);
    if (share.HaveServer())
        state.counters["frame_us"] =
            (share.Client() + share.Server()) * share.Wall() / double(state.iterations()) * 1e6;
    ui->Panel().hide();
    Fl::check();
}

void BM_Lv2EditorAt60(benchmark::State& state) {
    RunEditor(state, 60);
}

void BM_Lv2EditorAt600(benchmark::State& state) {
    RunEditor(state, 600);
}

} // namespace

// Ten seconds each, five times, for the median: a single run's share swings by a third on a
// busy machine.
BENCHMARK(BM_Lv2EditorAt60)
    ->Name("lv2_editor/60fps")
    ->Arg(100)
    ->Arg(200)
    ->Iterations(60 * 10)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
// The same frames at 600 a second, for ten seconds.
BENCHMARK(BM_Lv2EditorAt600)
    ->Name("lv2_editor/600fps")
    ->Arg(100)
    ->Arg(200)
    ->Iterations(600 * 10)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
