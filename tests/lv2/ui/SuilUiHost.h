// A host of our own for the editor, as a DAW runs it: the plugin instance through lilv, its UI
// through suil inside a parent X window this host made on its own connection, the UI's writes
// passed to the plugin's ports and the plugin's notifications to the UI, the UI's idle callback
// between blocks. One thread plays the host's audio and UI threads in turn.
#pragma once

#include "../Lv2TestHost.h"
#include "tests/support/Deadline.h"

#include <X11/Xlib.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

namespace lv2test {

class SuilUiHost {
public:
    // Opens the editor of plugin in a new parent window at (x, y) on display; a scale above 0
    // is passed as the host's ui:scaleFactor option.
    SuilUiHost(World& world, Instance& plugin, Display* display, int x, int y, float scale = 0);
    // Closes the editor first, then destroys the parent, as suil's hosts do.
    ~SuilUiHost();
    SuilUiHost(const SuilUiHost&) = delete;
    SuilUiHost& operator=(const SuilUiHost&) = delete;

    bool Open() const { return m_Ui != nullptr; }
    // One block of the plugin, its notifications to the editor, one idle call.
    void Cycle(int frames = 256);
    // Cycles for about the given time, so the X server's events reach the editor.
    void Settle(int milliseconds = 150);
    // Cycles until done() holds, as a host goes on running while the X server's events reach
    // the editor and its messages the plugin; false if it never does.
    template <class Done> bool SettleUntil(Done done, double seconds = deadline::Generous) {
        return deadline::Until(done, seconds, [this] { Settle(5); });
    }
    // The editor's idle calls alone for about the given time, as a host that does not run the
    // plugin while its transport is stopped.
    void IdleOnly(int milliseconds);
    // Messages the editor has written to the control port so far.
    int Messages() const { return m_Messages; }
    // Destroys the parent window now, before the editor is closed.
    void DestroyParent();
    // Closes the editor now.
    void Close();

    Window Parent() const { return m_Parent; }
    int X() const { return m_X; }
    int Y() const { return m_Y; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Child windows of the parent: the editor's own window while it is open.
    int Children() const;
    // Whether the editor's window is on the screen, where the X server sends it clicks.
    bool Showing() const;
    // A click through the X server at (x, y) relative to the parent window, with the given
    // button (1 left, 3 right).
    void Click(int x, int y, unsigned button = 1);
    // Makes the parent and the editor's window the given size, as a host does when its user
    // resizes the plugin window: through the editor's resize interface and on the X server.
    void ResizeEditor(int w, int h);

private:
    static void write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer);
    static uint32_t index(SuilController controller, const char* symbol);
    static int resize(LV2UI_Feature_Handle handle, int w, int h);

    World& m_World;
    Instance& m_Plugin;
    Display* m_Display;
    Window m_Parent;
    int m_X, m_Y;
    int m_Width = 0, m_Height = 0;
    LV2_URID m_EventTransfer;
    int m_Messages = 0;
    SuilHost* m_Host = nullptr;
    SuilInstance* m_Ui = nullptr;
    const LV2UI_Idle_Interface* m_Idle = nullptr;
    LV2UI_Resize m_Resize;
    LV2_Feature m_ParentFeature, m_ResizeFeature, m_OptionsFeature;
    float m_Scale;
    LV2_Options_Option m_Options[2];
};

} // namespace lv2test
