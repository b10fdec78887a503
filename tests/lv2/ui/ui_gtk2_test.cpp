// The editor as Ardour 7 embeds it: through suil's X11-in-GTK2 wrapper inside a GTK2 window.
// GTK2 is loaded at run time, so the suite builds without its headers; the test skips itself
// where the library or suil's wrapper is missing.
#include <gtest/gtest.h>

#include "../Lv2TestHost.h"

#include "lv2/dendrelURIs.h"
#include "tests/support/Deadline.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

using namespace lv2test;

namespace {

// The few GTK2 calls a host needs to show a widget.
struct Gtk2 {
    void* lib = nullptr;
    void (*init)(int*, char***) = nullptr;
    void* (*window_new)(int) = nullptr;
    void (*container_add)(void*, void*) = nullptr;
    void (*show_all)(void*) = nullptr;
    int (*events_pending)() = nullptr;
    int (*main_iteration_do)(int) = nullptr;
    void (*destroy)(void*) = nullptr;

    bool Load() {
        lib = dlopen("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib)
            return false;
        auto get = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            return f != nullptr;
        };
        return get(init, "gtk_init") && get(window_new, "gtk_window_new") &&
               get(container_add, "gtk_container_add") && get(show_all, "gtk_widget_show_all") &&
               get(events_pending, "gtk_events_pending") &&
               get(main_iteration_do, "gtk_main_iteration_do") &&
               get(destroy, "gtk_widget_destroy");
    }
    void Iterate() {
        while (events_pending())
            main_iteration_do(0);
    }
};

struct Link {
    Instance* plugin;
    LV2_URID eventTransfer;
};

void write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
           const void* buffer) {
    auto* link = static_cast<Link*>(controller);
    if (protocol == 0 && size == sizeof(float))
        link->plugin->ControlAt(port) = *static_cast<const float*>(buffer);
    else if (protocol == link->eventTransfer)
        link->plugin->Send(static_cast<const LV2_Atom*>(buffer));
}

uint32_t no_index(SuilController, const char*) {
    return LV2UI_INVALID_PORT_INDEX;
}

int saved_slot(Instance& plugin) {
    std::istringstream s(plugin.SavedText());
    int version = 0, slot = -1;
    s >> version >> slot;
    return slot;
}

TEST(UiInGtk2, EditorEmbedsThroughSuilsGtk2WrapperAndAnswersClicks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "GTK2 keeps caches LeakSanitizer counts as leaks; the suil host test runs the "
                    "same editor under the sanitizers";
#endif
    Gtk2 gtk;
    if (!gtk.Load())
        GTEST_SKIP() << "no GTK2 library here";
    if (!suil_ui_supported(LV2_UI__GtkUI, LV2_UI__X11UI))
        GTEST_SKIP() << "suil has no X11-in-GTK2 wrapper here";
    gtk.init(nullptr, nullptr);

    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    Instance plugin(world);
    Link link{&plugin, world.Map().Map(LV2_ATOM__eventTransfer)};
    const std::string bundle = std::string(DENDREL_LV2_BUNDLE) + "/";
    const std::string binary = bundle + "dendrel_ui.so";
    const LV2_Feature* features[] = {world.Map().Features()[0], nullptr};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    for (int round = 0; round < 5; round++) {
        void* window = gtk.window_new(0);
        SuilHost* host = suil_host_new(write, no_index, nullptr, nullptr);
        SuilInstance* ui = suil_instance_new(host, &link, LV2_UI__GtkUI, dendrel_lv2::PluginURI,
                                             "urn:dendrel:lv2:dendrel#ui", LV2_UI__X11UI,
                                             bundle.c_str(), binary.c_str(), features);
        ASSERT_NE(ui, nullptr) << "round " << round;
        gtk.container_add(window, suil_instance_get_widget(ui));
        gtk.show_all(window);
        auto cycle = [&] {
            plugin.RunFrames(256);
            for (const auto& event : plugin.Notifications())
                suil_instance_port_event(ui, dendrel_lv2::NotifyPort, uint32_t(event.size()),
                                         link.eventTransfer, event.data());
            gtk.Iterate();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        // The GTK window sits at the screen's origin (no window manager), the editor at its
        // own; view n + 1 is at column n % 2, row n / 2. A click that comes before the editor's
        // window is on the screen reaches nothing, so it is given again until the host's slot
        // follows (selecting a slot twice is selecting it once).
        const int slot = round % 4;
        const bool selected = deadline::Until(
            [&] {
                XTestFakeMotionEvent(display, -1, 4 + (slot % 2) * 164 + 80,
                                     4 + (slot / 2) * 164 + 80, 0);
                XTestFakeButtonEvent(display, 1, True, 0);
                XTestFakeButtonEvent(display, 1, False, 0);
                XSync(display, False);
                return deadline::Until([&] { return saved_slot(plugin) == slot; }, 1, cycle);
            },
            deadline::Generous, cycle);
        EXPECT_TRUE(selected) << "round " << round << ": slot " << saved_slot(plugin);
        suil_instance_free(ui);
        gtk.destroy(window);
        suil_host_free(host);
        gtk.Iterate();
    }
    XCloseDisplay(display);
}

} // namespace
