// The LV2 UI entry point, the only symbol the editor binary exports (see exports.map): an X11 UI
// that puts its FLTK window into the host's parent window and handles its events in the host's
// idle callback.
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"
#include "lv2/ui/FltkShare.h"
#include "lv2/ui/dendrelUI.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {
dendrelUI* self(LV2UI_Handle handle) {
    return static_cast<dendrelUI*>(handle);
}

// Shown with FLTK, then moved into the host's window. Override-redirect keeps a window
// manager from framing it for the moment it is a top-level window.
void embed(dendrelUIPanel& panel, Window parent) {
    panel.border(0);
    panel.set_override();
    panel.show();
    Fl::check();
    const Window own = fl_xid(&panel);
    XReparentWindow(fl_display, own, parent, 0, 0);
    XSetWindowAttributes plain;
    plain.override_redirect = False;
    XChangeWindowAttributes(fl_display, own, CWOverrideRedirect, &plain);
    // FLTK names only the windows it lets a window manager see; tools find the editor by these.
    char name[] = "dendrel";
    XClassHint hint = {name, name};
    XSetClassHint(fl_display, own, &hint);
    XStoreName(fl_display, own, name);
    XMapWindow(fl_display, own);
    // Done when instantiate returns: the host may look for its child window at once.
    XSync(fl_display, False);
}

// The host's scale for its interface (2 at 200 %), where it gives one among the options.
double scale_of(const LV2_Feature* const* features, const LV2_URID_Map* map) {
    const auto* options =
        static_cast<const LV2_Options_Option*>(lv2_features_data(features, LV2_OPTIONS__options));
    if (!options)
        return 1.0;
    const LV2_URID scale = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key; o++)
        if (o->key == scale && o->type == floatType && o->size == sizeof(float) && o->value) {
            const float value = *static_cast<const float*>(o->value);
            if (std::isfinite(value) && value > 0)
                return value;
        }
    return 1.0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (std::strcmp(pluginUri, dendrel_lv2::PluginURI) != 0 || !write)
        return nullptr;
    const LV2_URID_Map* map = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const char* missing =
        lv2_features_query(features, LV2_URID__map, &map, true, LV2_UI__parent, &parent, true,
                           LV2_UI__resize, &resize, false, nullptr);
    if (missing || !parent)
        return nullptr;
    if (!FltkShare::Open())
        return nullptr;
    dendrelUI* ui = nullptr;
    try {
        ui = new dendrelUI(map, write, controller, scale_of(features, map));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    embed(ui->Panel(), Window(reinterpret_cast<uintptr_t>(parent)));
    *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(fl_xid(&ui->Panel())));
    if (resize)
        resize->ui_resize(resize->handle, ui->Panel().w(), ui->Panel().h());
    return ui;
}

void cleanup(LV2UI_Handle handle) {
    delete self(handle);
    // Lets the X server forget the window now, not at the next editor's first event check.
    if (fl_display)
        XSync(fl_display, False);
}

void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
                const void* buffer) {
    self(handle)->PortEvent(port, size, format, buffer);
}

// The host's idle callback drives FLTK: every pending event of every editor, then the redraws.
int idle(LV2UI_Handle handle) {
    self(handle)->Idle();
    Fl::check();
    return 0;
}

// The host's window changed size: the panel fills it.
int host_resized(LV2UI_Feature_Handle handle, int width, int height) {
    if (width <= 0 || height <= 0)
        return 1;
    self(handle)->Panel().size(width, height);
    return 0;
}

const void* extension_data(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface = {idle};
    static const LV2UI_Resize resizeInterface = {nullptr, host_resized};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor = {
    dendrel_ui::UiURI, instantiate, cleanup, port_event, extension_data,
};
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
