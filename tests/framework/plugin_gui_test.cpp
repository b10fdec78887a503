/*
 * Opens FLTK windows built by OmbrixPluginGUI and checks their frame, refresh, hiding and
 * dragging. CountingGUI counts UpdateValues calls, and the plugin's value-changed flag decides
 * whether a draw makes one. Mouse events go in through fl_events at window coordinates, with
 * Settle between steps so that pending draws and events take effect before the checks.
 */
#include "framework/OmbrixPlugin.h"
#include "framework/OmbrixPluginGUI.h"
#include "tests/support/FlEvents.h"
#include "widgets/Fl_DragBar.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <array>

namespace {

struct NamedPlugin : OmbrixPlugin {
    NamedPlugin() { m_PluginInfo.Name = "tester"; }
    void Execute() override {}
    OmbrixPluginGUI* CreateGUI() override { return nullptr; }
    void StreamOut(std::ostream&) override {}
    void StreamIn(std::istream&) override {}
};

struct CountingGUI : OmbrixPluginGUI {
    // end() closes the FLTK group, so widgets created later do not become children of this window.
    CountingGUI(int w, int h, OmbrixPlugin* p) : OmbrixPluginGUI(w, h, p), plugin(p) { end(); }
    void UpdateValues() override { updates++; }
    OmbrixPlugin* GetPlugin() override { return plugin; }

    Fl_Widget* DragBar() { return child(0); }
    Fl_Widget* HideButton() { return child(1); }

    OmbrixPlugin* plugin;
    int updates = 0;
};

class PluginWindow : public testing::Test {
protected:
    void Draw() {
        gui.redraw();
        fl_events::Settle();
    }
    // Declared before gui, which is given a pointer to it, and so destroyed after it.
    NamedPlugin plugin;
    CountingGUI gui{214, 244, &plugin};
};

TEST_F(PluginWindow, has_a_borderless_frame_with_a_drag_bar_and_a_hide_button) {
    EXPECT_EQ(gui.x(), 100);
    EXPECT_EQ(gui.y(), 100);
    EXPECT_EQ(gui.w(), 214);
    EXPECT_EQ(gui.h(), 244);
    EXPECT_STREQ(gui.label(), "PluginGUI");
    EXPECT_EQ(gui.border(), 0);
    EXPECT_EQ(gui.box(), FL_THIN_UP_BOX);
    ASSERT_EQ(gui.children(), 2);

    auto* bar = dynamic_cast<Fl_DragBar*>(gui.DragBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->type(), 0);
    EXPECT_STREQ(bar->label(), "tester");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<int, 4>{bar->x(), bar->y(), bar->w(), bar->h()}),
              (std::array<int, 4>{0, 0, 214, 20}));

    Fl_Widget* hide = gui.HideButton();
    EXPECT_STREQ(hide->label(), "X");
    EXPECT_EQ(hide->box(), FL_NO_BOX);
    EXPECT_EQ(hide->labeltype(), FL_ENGRAVED_LABEL);
    EXPECT_EQ((std::array<int, 4>{hide->x(), hide->y(), hide->w(), hide->h()}),
              (std::array<int, 4>{2, 2, 18, 16}));
}

TEST_F(PluginWindow, switches_off_focus_frames_for_the_whole_application) {
    EXPECT_EQ(Fl::visible_focus(), 0);
}

TEST_F(PluginWindow, refreshes_its_controls_at_the_first_draw_and_after_each_change) {
    gui.show();
    fl_events::Settle();
    // The flag starts set, so the first draw refreshes and clears it; the redraw that follows
    // finds it clear.
    EXPECT_EQ(gui.updates, 1);
    Draw();
    EXPECT_EQ(gui.updates, 1);
    plugin.SetValueChanged(true);
    Draw();
    EXPECT_EQ(gui.updates, 2);
}

TEST(PluginWindowFlag, read_by_the_host_first_leaves_the_first_draw_without_refresh) {
    NamedPlugin plugin;
    EXPECT_TRUE(plugin.ValueChanged());
    CountingGUI gui(214, 244, &plugin);
    gui.show();
    fl_events::Settle();
    EXPECT_EQ(gui.updates, 0);
}

TEST_F(PluginWindow, keeps_its_name_when_the_plugin_is_renamed) {
    struct Renaming : NamedPlugin {
        void Rename() { m_PluginInfo.Name = "someone else entirely"; }
    } other;
    CountingGUI w(100, 50, &other);
    // The new text is much longer, so a label that pointed into the plugin's own name could not go
    // on reading "tester".
    other.Rename();
    EXPECT_STREQ(w.DragBar()->label(), "tester");
}

TEST_F(PluginWindow, hides_on_a_click_on_X_and_shows_again_unchanged) {
    gui.show();
    fl_events::Settle();
    fl_events::Click(&gui, 10, 10);
    fl_events::Settle();
    EXPECT_FALSE(gui.shown());
    EXPECT_EQ(Fl::first_window(), nullptr);
    gui.show();
    fl_events::Settle();
    EXPECT_TRUE(gui.shown());
    EXPECT_EQ(gui.children(), 2);
}

TEST_F(PluginWindow, press_on_X_goes_to_the_button_not_to_the_drag_bar) {
    gui.show();
    fl_events::Settle();
    // Point 10, 10 lies in both the drag bar, 20 pixels high, and the button. FLTK offers a press
    // to the last child first, so the order of the two children matters.
    fl_events::Press(&gui, 10, 10);
    EXPECT_EQ(Fl::pushed(), gui.HideButton());
    fl_events::Drag(&gui, 60, 60);
    EXPECT_EQ(gui.x(), 100);
    EXPECT_EQ(gui.y(), 100);
    fl_events::Release(&gui, 60, 60);
}

TEST_F(PluginWindow, dragging_the_title_strip_moves_the_window_on_the_screen) {
    gui.show();
    fl_events::Settle();
    fl_events::Press(&gui, 100, 10);
    EXPECT_EQ(Fl::pushed(), gui.DragBar());
    // The new position is the pointer on the screen minus the grip point in the window: 250 - 100
    // = 150 and 130 - 10 = 120.
    Fl::e_x_root = 250;
    Fl::e_y_root = 130;
    Fl::handle(FL_DRAG, &gui);
    fl_events::Release(&gui, 100, 10);
    fl_events::Settle();
    EXPECT_EQ(gui.x(), 150);
    EXPECT_EQ(gui.y(), 120);
    EXPECT_EQ(gui.w(), 214);
    EXPECT_EQ(gui.h(), 244);
}

} // namespace

namespace {

TEST(PluginWindowLife, deleting_a_shown_window_with_a_redraw_pending_reaches_no_destroyed_part) {
    NamedPlugin plugin;
    auto* gui = new CountingGUI(214, 244, &plugin);
    gui->show();
    fl_events::Settle();
    // With the flag set, a draw after the delete would call UpdateValues on a destroyed object.
    plugin.SetValueChanged(true);
    gui->redraw();
    delete gui;
    EXPECT_EQ(Fl::first_window(), nullptr);
}

} // namespace
