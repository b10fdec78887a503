/*
 * Embeds the plugin's X11 UI in a window of this host and carries data both ways between it and
 * the plugin instance. The constructor makes the window, finds the UI through lilv and
 * instantiates it through suil with the parent, resize and optional scale features. From then on
 * the UI's output arrives in the static callbacks, which recover the object from their handle,
 * while Cycle runs the plugin and hands its notifications to the UI. Input is simulated on the X
 * server, so the editor sees it when a later idle call handles its events.
 */
#include "SuilUiHost.h"

#include "lv2/dendrelURIs.h"

#include <X11/extensions/XTest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lv2test {

namespace {
// lilv allocates the parsed path, so it is copied and released here; a URI that does not parse as
// a file gives an empty string.
std::string path_of(const LilvNode* uri) {
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    std::string p = path ? path : "";
    lilv_free(path);
    return p;
}
} // namespace

SuilUiHost::SuilUiHost(World& world, Instance& plugin, Display* display, int x, int y, float scale)
    : m_World(world), m_Plugin(plugin), m_Display(display), m_X(x), m_Y(y), m_Scale(scale) {
    // Mapped before the UI exists, because write compares incoming protocols with it.
    m_EventTransfer = world.Map().Map(LV2_ATOM__eventTransfer);
    m_Parent = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 400, 400, 0, 0,
                                   BlackPixel(display, DefaultScreen(display)));
    XMapWindow(display, m_Parent);
    // The server must have created the window before its ID goes to a UI that may use another
    // connection.
    XSync(display, False);

    LilvUIs* uis = lilv_plugin_get_uis(world.Plugin());
    const LilvUI* ui = nullptr;
    // With several UIs the last one in the collection is taken.
    LILV_FOREACH(uis, i, uis)
    ui = lilv_uis_get(uis, i);
    if (!ui) {
        lilv_uis_free(uis);
        throw std::runtime_error("the plugin offers no UI");
    }
    // The UI belongs to the collection, so its strings are copied before the collection is freed.
    const std::string bundle = path_of(lilv_ui_get_bundle_uri(ui));
    const std::string binary = path_of(lilv_ui_get_binary_uri(ui));
    const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    lilv_uis_free(uis);

    m_Host = suil_host_new(write, index, nullptr, nullptr);
    // The feature data lives in members because the UI can use it after instantiation, as when it
    // calls resize later; only the array of pointers is local.
    m_ParentFeature = {LV2_UI__parent, reinterpret_cast<void*>(m_Parent)};
    m_Resize = {this, resize};
    m_ResizeFeature = {LV2_UI__resize, &m_Resize};
    m_Options[0] = {LV2_OPTIONS_INSTANCE,
                    0,
                    world.Map().Map(LV2_UI__scaleFactor),
                    sizeof(float),
                    world.Map().Map(LV2_ATOM__Float),
                    &m_Scale};
    // A zeroed entry ends the options list.
    m_Options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    m_OptionsFeature = {LV2_OPTIONS__options, m_Options};
    // The first null ends the list, so the optional feature comes last: with a scale of 0 its
    // place becomes the terminator.
    const LV2_Feature* features[] = {world.Map().Features()[0], &m_ParentFeature, &m_ResizeFeature,
                                     scale > 0 ? &m_OptionsFeature : nullptr, nullptr};
    m_Ui = suil_instance_new(m_Host, this, LV2_UI__X11UI, dendrel_lv2::PluginURI, uiUri.c_str(),
                             LV2_UI__X11UI, bundle.c_str(), binary.c_str(), features);
    // A failed instantiation does not throw; m_Ui stays null and Open() reports false.
    if (m_Ui)
        m_Idle = static_cast<const LV2UI_Idle_Interface*>(
            suil_instance_extension_data(m_Ui, LV2_UI__idleInterface));
}

SuilUiHost::~SuilUiHost() {
    Close();
    DestroyParent();
    if (m_Host)
        suil_host_free(m_Host);
}

// Clearing both pointers makes a second call harmless and turns later idle calls and notifications
// into no-ops.
void SuilUiHost::Close() {
    if (m_Ui)
        suil_instance_free(m_Ui);
    m_Ui = nullptr;
    m_Idle = nullptr;
}

void SuilUiHost::DestroyParent() {
    // Zero marks the window as gone, so the destructor can follow an earlier explicit call without
    // destroying it twice.
    if (m_Parent) {
        XDestroyWindow(m_Display, m_Parent);
        XSync(m_Display, False);
    }
    m_Parent = 0;
}

// Protocol 0 carries a plain float for a control port; event transfer carries an atom, accepted on
// the control port alone and counted before it is sent.
void SuilUiHost::write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
                       const void* buffer) {
    auto* self = static_cast<SuilUiHost*>(controller);
    if (protocol == 0 && size == sizeof(float))
        self->m_Plugin.ControlAt(port) = *static_cast<const float*>(buffer);
    else if (protocol == self->m_EventTransfer && port == dendrel_lv2::ControlPort) {
        self->m_Messages++;
        self->m_Plugin.Send(static_cast<const LV2_Atom*>(buffer));
    } else
        throw std::runtime_error("the UI wrote port " + std::to_string(port) +
                                 " in an unexpected way");
}

uint32_t SuilUiHost::index(SuilController, const char*) {
    // No symbol is resolved, so the UI has to address ports by number.
    return LV2UI_INVALID_PORT_INDEX;
}

// Can run while suil_instance_new is still working, so it relies on the window and display and not
// on m_Ui.
int SuilUiHost::resize(LV2UI_Feature_Handle handle, int w, int h) {
    auto* self = static_cast<SuilUiHost*>(handle);
    self->m_Width = w;
    self->m_Height = h;
    // A host's window takes the size its editor asks for.
    XResizeWindow(self->m_Display, self->m_Parent, unsigned(w), unsigned(h));
    XSync(self->m_Display, False);
    return 0;
}

void SuilUiHost::Cycle(int frames) {
    // The block runs even with the editor closed; its notifications are delivered before the idle
    // call so the editor can act on them in the same cycle.
    m_Plugin.RunFrames(frames);
    if (!m_Ui)
        return;
    for (const auto& event : m_Plugin.Notifications())
        suil_instance_port_event(m_Ui, dendrel_lv2::NotifyPort, uint32_t(event.size()),
                                 m_EventTransfer, event.data());
    if (m_Idle)
        m_Idle->idle(suil_instance_get_handle(m_Ui));
}

void SuilUiHost::Settle(int milliseconds) {
    // The default 150 ms makes 30 cycles; the work in each comes on top of its 5 ms sleep.
    for (int t = 0; t < milliseconds; t += 5) {
        Cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SuilUiHost::IdleOnly(int milliseconds) {
    for (int t = 0; t < milliseconds; t += 5) {
        if (m_Ui && m_Idle)
            m_Idle->idle(suil_instance_get_handle(m_Ui));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int SuilUiHost::Children() const {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!m_Parent || !XQueryTree(m_Display, m_Parent, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return int(count);
}

bool SuilUiHost::Showing() const {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!m_Parent || !XQueryTree(m_Display, m_Parent, &root, &parent, &children, &count))
        return false;
    bool viewable = false;
    for (unsigned k = 0; k < count; k++) {
        XWindowAttributes a{};
        // IsViewable needs the ancestors mapped too, so a mapped child of an unmapped parent does
        // not count.
        viewable = viewable ||
                   (XGetWindowAttributes(m_Display, children[k], &a) && a.map_state == IsViewable);
    }
    if (children)
        XFree(children);
    return viewable;
}

void SuilUiHost::Click(int x, int y, unsigned button) {
    // XTest takes screen coordinates: with the parent at (100, 50), a click at (10, 20) goes to
    // (110, 70). The pointer moves first because button events carry no position.
    XTestFakeMotionEvent(m_Display, -1, m_X + x, m_Y + y, 0);
    XTestFakeButtonEvent(m_Display, button, True, 0);
    XTestFakeButtonEvent(m_Display, button, False, 0);
    XSync(m_Display, False);
}

void SuilUiHost::ResizeEditor(int w, int h) {
    if (!m_Ui)
        return;
    XResizeWindow(m_Display, m_Parent, unsigned(w), unsigned(h));
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_Display, m_Parent, &root, &parent, &children, &count) && children) {
        for (unsigned k = 0; k < count; k++)
            XResizeWindow(m_Display, children[k], unsigned(w), unsigned(h));
        XFree(children);
    }
    // Both windows have their new size on the server before the editor is told of it.
    XSync(m_Display, False);
    const auto* resize =
        static_cast<const LV2UI_Resize*>(suil_instance_extension_data(m_Ui, LV2_UI__resize));
    // This interface comes from the UI and takes the UI's own handle, unlike the host's resize
    // feature, whose handle is this object.
    if (resize)
        resize->ui_resize(suil_instance_get_handle(m_Ui), w, h);
}

} // namespace lv2test
