// The LV2 editor as a host runs it: the editor binary loaded with dlopen, its window put into a
// parent window of our own, a patch and then live values sent at a steady rate through
// port_event as the plugin sends them (one a block, some 190 a second at 48 kHz and 256 frames a
// block), handed over in a host's frames with the idle callback after each. Measures, over the run,
// the CPU time of this process and of the X server (each process's CPU clock, all its threads) as
// a share of one core, the X requests the editor sent per frame and the longest a frame held the
// thread.
// Run by scripts/editor-cost.sh; a program of its own, since the X server's time is only honest
// when nothing else draws on it.
//
//   dendrel-lv2-editor-load UI.so --server-pid PID [--seconds S] [--rate HZ] [--messages HZ]
//                           [--scale F] [--hold S] [--still] [--bare]
//
// --rate is how often the idle callback runs (60), --messages how often live values come (187.5).
//
// --hold leaves the editor on screen, still moving, for S seconds after the measurement (for a
// screenshot); --still sends the same values every frame; --bare runs the host's frames and makes
// its messages but hands nothing to the editor: what the host costs by itself.
#include "bench/CpuShare.h"
#include "bench/UridTable.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"

#include <FL/x.H>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Write(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

void SleepUntil(double when) {
    timespec t;
    t.tv_sec = time_t(when);
    t.tv_nsec = long((when - double(t.tv_sec)) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s UI.so --server-pid PID [--seconds S] [--rate HZ] "
                     "[--messages HZ] [--scale F] [--hold S] [--still] [--bare]\n",
                     argv[0]);
        return 2;
    }
    const char* library = argv[1];
    long serverPid = 0;
    double seconds = 20, rate = 60, messageRate = 48000.0 / 256, scale = 1, hold = 0;
    // The same values every frame: what the editor costs with nothing to draw.
    bool still = false;
    // The host's own frames and messages, the editor left alone.
    bool bare = false;
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--still" || key == "--bare") {
            (key == "--still" ? still : bare) = true;
            i--;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return 2;
        }
        char* end = nullptr;
        const double value = std::strtod(argv[i + 1], &end);
        // Each option's value is a finite number above 0 (--hold and --server-pid: 0 too); a
        // figure from a run of no length, or at no rate, would be no figure at all.
        const bool zero = key == "--hold" || key == "--server-pid";
        if (end == argv[i + 1] || *end != '\0' || !std::isfinite(value) || value < 0 ||
            (value == 0 && !zero)) {
            std::fprintf(stderr, "%s needs a number above 0%s, not \"%s\"\n", argv[i],
                         zero ? " or 0" : "", argv[i + 1]);
            return 2;
        }
        if (key == "--server-pid")
            serverPid = long(value);
        else if (key == "--seconds")
            seconds = value;
        else if (key == "--rate")
            rate = value;
        else if (key == "--messages")
            messageRate = value;
        else if (key == "--scale")
            scale = value;
        else if (key == "--hold")
            hold = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    const int w = int(std::lround(332 * std::min(scale, 1e3))),
              h = int(std::lround(372 * std::min(scale, 1e3)));
    // As large as an X window can be.
    if (w < 1 || h > 32767) {
        std::fprintf(stderr, "--scale %g makes no window: %d x %d pixels\n", scale, w, h);
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              unsigned(w), unsigned(h), 0, 0, 0);
    XStoreName(display, parent, "dendrel-load");
    XMapWindow(display, parent);
    XSync(display, False);

    void* so = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!so) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using DescriptorFn = const LV2UI_Descriptor* (*)(uint32_t);
    auto descriptorOf = reinterpret_cast<DescriptorFn>(dlsym(so, "lv2ui_descriptor"));
    const LV2UI_Descriptor* descriptor = descriptorOf ? descriptorOf(0) : nullptr;
    if (!descriptor) {
        std::fprintf(stderr, "no lv2ui_descriptor in %s\n", library);
        return 1;
    }
    // This host drives the editor through its idle callback alone.
    const auto* idle = descriptor->extension_data
                           ? static_cast<const LV2UI_Idle_Interface*>(
                                 descriptor->extension_data(LV2_UI__idleInterface))
                           : nullptr;
    if (!idle || !idle->idle) {
        std::fprintf(stderr, "%s offers no idle interface\n", library);
        return 1;
    }

    UridTable uris;
    LV2_URID_Map& map = *uris.Get();
    float scaleValue = float(scale);
    const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, uris.Id(LV2_UI__scaleFactor),
                                           sizeof(float), uris.Id(LV2_ATOM__Float), &scaleValue},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature optionsFeature = {LV2_OPTIONS__options,
                                        const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&mapFeature, &parentFeature, &optionsFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = descriptor->instantiate(descriptor, dendrel_lv2::PluginURI, "", Write,
                                              nullptr, &widget, features);
    if (!ui) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }

    UiMessages messages(&map);
    LV2_Atom_Forge forge;
    messages.InitForge(&forge);
    alignas(8) static uint8_t buffer[dendrel_ui::NotifyBytes];
    auto send = [&](const UiMessage& m) {
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        if (!messages.Write(&forge, m))
            return;
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
        if (bare)
            return;
        descriptor->port_event(ui, dendrel_lv2::NotifyPort, uint32_t(lv2_atom_total_size(atom)),
                               messages.EventTransfer(), atom);
    };

    std::mt19937 random(1);
    uint8_t genomes[dendrel_ui::PatchGenomeBytes];
    for (uint8_t& g : genomes)
        g = uint8_t(random());
    UiMessage patch;
    patch.kind = UiMessage::Patch;
    patch.slot = 0;
    patch.percent = 2;
    patch.genomes = genomes;
    send(patch);

    UiMessage activity;
    activity.kind = UiMessage::Activity;
    // Moving values, every one its own phase, as a playing network's are; block counts the
    // messages, so the values move at the same speed whatever their rate. Worked out before the
    // run for ten seconds of messages, then again from the start: the host's own work is not
    // what is measured.
    const int blocks = std::max(1, int(10 * messageRate));
    std::vector<float> table(size_t(blocks) * dendrel_ui::ActivityValues);
    for (int block = 0; block < blocks; block++)
        for (int i = 0; i < dendrel_ui::ActivityValues; i++)
            table[size_t(block) * dendrel_ui::ActivityValues + size_t(i)] =
                float(std::sin((still ? 0 : block * 60.0 / messageRate) * 0.07 + i * 0.9));
    auto message = [&](int block) {
        activity.values = &table[size_t(block % blocks) * dendrel_ui::ActivityValues];
        send(activity);
    };
    // As a host runs its editor: at each of its frames it hands over the messages that came
    // since the last, then calls the idle callback.
    const double idlePeriod = 1.0 / rate, messagePeriod = 1.0 / messageRate;
    double nextIdle = WallSeconds(), nextMessage = nextIdle;
    int block = 0, frames = 0;
    // The longest a host's frame kept its UI thread: the messages and the idle callback.
    double longest = 0;
    auto runUntil = [&](double until) {
        for (; nextIdle < until; nextIdle += idlePeriod) {
            SleepUntil(nextIdle);
            const double begin = WallSeconds();
            for (; nextMessage <= nextIdle; nextMessage += messagePeriod)
                message(block++);
            if (!bare)
                idle->idle(ui);
            longest = std::max(longest, WallSeconds() - begin);
            frames++;
        }
    };

    // A second to settle: the first frames load fonts and colours.
    runUntil(WallSeconds() + 1);

    const unsigned long requests0 = XNextRequest(fl_display);
    const double client0 = CpuSeconds(getpid());
    const double server0 = serverPid ? CpuSeconds(serverPid) : 0;
    const double start = WallSeconds();
    frames = 0;
    longest = 0;
    runUntil(start + seconds);
    XSync(fl_display, False);
    const double wall = WallSeconds() - start;
    const double client = CpuSeconds(getpid()) - client0;
    const double server = serverPid ? CpuSeconds(serverPid) - server0 : 0;
    const unsigned long requests = XNextRequest(fl_display) - requests0;

    std::printf("frames %d in %.1f s, client %.3f s, X server %.3f s of CPU\n", frames, wall,
                client, server);
    std::printf("client %.2f %%, X server %.2f %%, together %.2f %% of one core; "
                "%.0f X requests per frame; longest frame %.1f ms\n",
                100 * client / wall, 100 * server / wall, 100 * (client + server) / wall,
                double(requests) / std::max(frames, 1), 1000 * longest);

    // Left on screen for a screenshot, still moving.
    runUntil(WallSeconds() + hold);
    descriptor->cleanup(ui);
    XCloseDisplay(display);
    return 0;
}
