/*
 * Drives the module's editor with synthetic clicks, drags and keys, and in one test with real X
 * events, then compares what the widgets show with what the module holds. The Editor fixture has
 * the module create the window and picks the widgets out by child index, so the layout test pins
 * an order the others depend on. User actions run from a widget to the module; loads, undos and
 * the first draw run the other way. Drawings are compared as recorded draw calls, except in the
 * last test, which reads pixels from the X server.
 */
#include "ModuleFixture.h"
#include "dendrel/dendrelGUI.h"
#include "tests/support/DrawRecorder.h"
#include "tests/support/FlEvents.h"
#include "tests/widgets/XPointer.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <array>
#include <cstdlib>

namespace {

using Box = std::array<int, 4>;
Box Geometry(const Fl_Widget* w) {
    return {w->x(), w->y(), w->w(), w->h()};
}

// A module with its editor, created as a host creates it.
struct Editor : testing::Test {
    // The seed comes before CreateGUI so that random draws from then on repeat from run to run.
    // The casts are unchecked: child 2 of the window must be the group, holding the slider, the
    // two buttons and then the four views, or later calls work on the wrong type.
    void SetUp() override {
        std::srand(1);
        gui = static_cast<dendrelGUI*>(f.module.CreateGUI());
        group = static_cast<Fl_Group*>(gui->child(2));
        slider = static_cast<Fl_Slider*>(group->child(0));
        breed = static_cast<Fl_Button*>(group->child(1));
        randomise = static_cast<Fl_Button*>(group->child(2));
        for (int n = 0; n < 4; n++)
            view[n] = static_cast<Fl_NeuralButton*>(group->child(3 + n));
    }
    // The editor goes first, while the module that created it still exists; f is destroyed
    // afterwards, with the fixture.
    void TearDown() override { delete gui; }
    void Show() {
        gui->show();
        fl_events::Settle();
    }
    void ClickOn(Fl_Widget* w) {
        fl_events::Click(gui, w->x() + w->w() / 2, w->y() + w->h() / 2);
        fl_events::Settle();
    }
    std::array<int, 4> ViewValues() {
        return {view[0]->value(), view[1]->value(), view[2]->value(), view[3]->value()};
    }
    Genome GenomeOf(int slot) {
        Genome g;
        std::copy_n(f.module.GetGenome(slot), 144, g.begin());
        return g;
    }

    ModuleFixture f;
    dendrelGUI* gui = nullptr;
    Fl_Group* group = nullptr;
    Fl_Slider* slider = nullptr;
    Fl_Button* breed = nullptr;
    Fl_Button* randomise = nullptr;
    Fl_NeuralButton* view[4] = {};
};

TEST_F(Editor, lays_out_the_panel_the_slider_the_buttons_and_the_four_views) {
    EXPECT_EQ(Geometry(gui), (Box{100, 100, 214, 244}));
    EXPECT_EQ(gui->box(), FL_FLAT_BOX);
    ASSERT_EQ(gui->children(), 3);
    EXPECT_EQ(Geometry(group), (Box{2, 20, 210, 222}));
    EXPECT_EQ(group->color(), FL_FOREGROUND_COLOR);
    EXPECT_EQ(group->box(), FL_FLAT_BOX);
    EXPECT_EQ(group->user_data(), gui);
    ASSERT_EQ(group->children(), 7);

    struct Expect {
        Fl_Widget* w;
        Box at;
        const char* label;
    };
    const Expect layout[] = {
        {slider, {4, 230, 68, 10}, "M"},      {breed, {74, 230, 68, 10}, "@"},
        {randomise, {144, 230, 66, 10}, "E"}, {view[0], {4, 22, 102, 102}, ""},
        {view[1], {108, 22, 102, 102}, ""},   {view[2], {4, 126, 102, 102}, ""},
        {view[3], {108, 126, 102, 102}, ""},
    };
    for (const Expect& e : layout) {
        EXPECT_EQ(Geometry(e.w), e.at) << e.label;
        EXPECT_STREQ(e.w->label(), e.label);
        EXPECT_EQ(e.w->box(), FL_FLAT_BOX) << e.label;
        EXPECT_EQ(e.w->color(), FL_DARK_GREEN) << e.label;
        EXPECT_EQ(e.w->selection_color(), fl_color_cube(3, 6, 0)) << e.label;
    }
    EXPECT_EQ(slider->type(), FL_HOR_FILL_SLIDER);
    EXPECT_EQ(slider->labelsize(), 10);
    EXPECT_EQ(slider->labelcolor(), FL_BLACK);
    EXPECT_EQ(slider->align(), FL_ALIGN_INSIDE);
    EXPECT_EQ(slider->minimum(), 0.0);
    EXPECT_EQ(slider->maximum(), 1.0);
    EXPECT_EQ(slider->step(), 0.001);
    EXPECT_EQ(breed->labelsize(), 8);
    EXPECT_EQ(randomise->labelsize(), 8);
    for (Fl_NeuralButton* v : view)
        EXPECT_EQ(v->type(), FL_TOGGLE_BUTTON);
}

TEST_F(Editor, starts_hidden_with_view_0_selected_and_every_view_wired) {
    EXPECT_FALSE(gui->shown());
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{1, 0, 0, 0}));
    // Until it is drawn, the slider holds 0.2 and not the module's 2 percent; the next test sees
    // the first draw replace it.
    EXPECT_DOUBLE_EQ(slider->value(), 0.2);
    // Every view draws its network: 59 lines from the network's own values.
    for (int n = 0; n < 4; n++) {
        DrawRecorder rec;
        rec.draw(*view[n]);
        // 17 neurons with 3 sources each give 51 lines and the 8 outputs give 8 more, 59 together.
        EXPECT_EQ(rec.only("line").size(), 59u) << "view " << n;
    }
}

TEST_F(Editor, first_draw_shows_the_modules_rate) {
    Show();
    // The rate comes back as whole percent times 0.01f, so the expected value is computed in float
    // and then widened; the double 0.02 would not compare equal.
    EXPECT_EQ(slider->value(), double(0.01f * 2));
}

TEST_F(Editor, views_act_as_radio_buttons_that_select_the_slot) {
    Show();
    ClickOn(view[2]);
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ(f.module.GetCurrent(), 2);
    // The views are toggle buttons, which a second click would by itself switch off. The selected
    // one has to stay on, so that a slot remains selected.
    ClickOn(view[2]);
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ(f.module.GetCurrent(), 2);
    ClickOn(view[1]);
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 1, 0, 0}));
    EXPECT_EQ(f.module.GetCurrent(), 1);
}

TEST_F(Editor, slider_sets_the_rate_truncated_to_whole_percent) {
    Show();
    // A press on the slider's right end goes through FLTK to the maximum.
    fl_events::Press(gui, 71, 235);
    fl_events::Drag(gui, 200, 235);
    fl_events::Release(gui, 200, 235);
    EXPECT_EQ(slider->value(), 1.0);
    EXPECT_EQ(f.module.GetMutation(), 100 * 0.01f);

    // 0.02 gives 1 because the rate passes through a float: 0.02f lies slightly below 0.02, and
    // times 100 that is 1.99999996, cut to 1.
    const std::pair<double, int> cases[] = {{0.5, 50}, {0.0, 0}, {0.02, 1}, {0.999, 99}};
    for (auto [value, percent] : cases) {
        // Setting the value from code does not run the callback in FLTK, so it is called by hand
        // to carry the value to the module.
        slider->value(value);
        slider->do_callback();
        EXPECT_EQ(f.module.GetMutation(), percent * 0.01f) << value;
    }
}

TEST_F(Editor, E_randomises_all_four_genomes) {
    Show();
    std::array<Genome, 4> before;
    for (int i = 0; i < 4; i++)
        before[i] = GenomeOf(i);
    ClickOn(randomise);
    for (int i = 0; i < 4; i++)
        EXPECT_NE(GenomeOf(i), before[i]) << "slot " << i;
}

TEST_F(Editor, at_sign_breeds_the_other_slots_from_the_selected_one) {
    Show();
    ClickOn(view[3]);
    // At rate 0 no byte mutates, so the bred slots must equal the parent exactly. With slot 3 as
    // parent, a breed from the initial slot 0 would show up as a mismatch.
    slider->value(0.0);
    slider->do_callback();
    const Genome parent = GenomeOf(3);
    ClickOn(breed);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(GenomeOf(i), parent) << "slot " << i;
}

TEST_F(Editor, SetCurrent_shows_a_selection_without_changing_the_module) {
    gui->SetCurrent(3);
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 0, 1}));
    EXPECT_EQ(f.module.GetCurrent(), 0);
    // These lie just outside the four slots and must leave view 3 selected.
    for (int bad : {-1, 4})
        gui->SetCurrent(bad);
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 0, 1}));
}

TEST_F(Editor, loading_a_patch_selects_its_slot_and_shows_the_unchanged_rate) {
    Show();
    f.module.SetMutation(0.25f);
    // The patch text holds a version, a slot and the genomes but no rate, so the 25 percent set
    // before has to survive the load. The test runs no events between the load and the checks.
    f.Load(PatchText(2, {}));
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ(slider->value(), double(25 * 0.01f));
    DrawRecorder rec;
    rec.draw(*view[2]);
    // The zero genome wires every neuron input to neuron 8 and every output to neuron 0.
    std::vector<DrawCall> lines = rec.only("line");
    ASSERT_EQ(lines.size(), 59u);
    EXPECT_EQ(lines[0], DrawCall("line", {62, 143, 55, 211}));
}

TEST_F(Editor, block_processing_redraws_the_editor) {
    Show();
    f.module.Execute();
    fl_events::Settle();
    for (int n = 0; n < 4; n++)
        EXPECT_EQ(f.module.GetNet(n).inputs[0], 0.0f);
    gui->clear_damage();
    f.module.Execute();
    // Execute asked for a redraw and let FLTK run once: the redraw has happened.
    EXPECT_EQ(gui->damage(), 0);
}

TEST_F(Editor, ctrl_z_undoes_and_ctrl_shift_z_and_ctrl_y_redo_and_no_other_key_does) {
    // The values index expected below, so their order must match it: undo leads to first, redo to
    // third, and Nothing leaves second.
    enum Does { Undoes, Redoes, Nothing };
    struct Case {
        const char* keys;
        int key, state;
        Does does;
    };
    const Case cases[] = {
        {"Ctrl+Z", 'z', FL_CTRL, Undoes},
        {"Ctrl+Z with Caps Lock on", 'z', FL_CTRL | FL_CAPS_LOCK, Undoes},
        {"Ctrl+Shift+Z", 'z', FL_CTRL | FL_SHIFT, Redoes},
        {"Ctrl+Y", 'y', FL_CTRL, Redoes},
        {"Z alone", 'z', 0, Nothing},
        {"Shift+Z", 'z', FL_SHIFT, Nothing},
        {"Ctrl+Alt+Z", 'z', FL_CTRL | FL_ALT, Nothing},
        {"Ctrl+Shift+Y", 'y', FL_CTRL | FL_SHIFT, Nothing},
        {"Ctrl+X", 'x', FL_CTRL, Nothing},
    };
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // One step to undo and one to redo.
        const std::string first = f.Saved();
        // Clear draws new random genomes and adds a history step. Two calls and one Undo leave the
        // module at second, with first behind it and third ahead, so the three possible effects of
        // a key end in different states. The next case starts from whatever this one left, which
        // is why first is read anew.
        f.module.Clear();
        const std::string second = f.Saved();
        f.module.Clear();
        const std::string third = f.Saved();
        f.module.Undo();
        ASSERT_EQ(f.Saved(), second);

        const int used = fl_events::Key(gui, c.key, c.state);
        const std::string expected[] = {first, third, second};
        EXPECT_EQ(f.Saved(), expected[c.does]);
        if (c.does != Nothing) {
            EXPECT_EQ(used, 1);
        }
    }
}

// All the editor draws of the four networks.
std::array<std::vector<DrawCall>, 4> ViewDrawings(Fl_NeuralButton* const* view) {
    std::array<std::vector<DrawCall>, 4> drawn;
    for (int n = 0; n < 4; n++) {
        DrawRecorder rec;
        drawn[size_t(n)] = rec.draw(*view[n]);
    }
    return drawn;
}

TEST_F(Editor, views_selection_and_slider_follow_an_undo_at_once) {
    Show();
    // The rate change adds no step of its own, but an undo restores the rate that held just before
    // the undone step. The first undo therefore gives slot 2 at 10 percent, the second the old
    // networks at 50 percent.
    slider->value(0.5);
    slider->do_callback();
    ClickOn(view[2]);
    const auto drawnBefore = ViewDrawings(view);
    ClickOn(randomise);
    ASSERT_NE(ViewDrawings(view), drawnBefore);
    slider->value(0.1);
    slider->do_callback();
    ClickOn(view[1]);

    // No block runs and nothing is drawn in between: what the editor shows is the core's.
    ASSERT_EQ(fl_events::Key(gui, 'z', FL_CTRL), 1); // the selection of view 1
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ(slider->value(), double(10 * 0.01f));
    ASSERT_EQ(fl_events::Key(gui, 'z', FL_CTRL), 1); // "E"
    EXPECT_EQ(ViewValues(), (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ(slider->value(), double(50 * 0.01f));
    EXPECT_EQ(ViewDrawings(view), drawnBefore);
    EXPECT_EQ(f.module.GetCurrent(), 2);
    EXPECT_EQ(f.module.GetMutation(), 50 * 0.01f);
}

// The window system's own key events, as a user's keyboard makes them.
TEST_F(Editor, keys_typed_on_the_keyboard_undo_and_redo_a_randomise) {
    xpointer::Show(*gui);
    const std::string before = f.Saved();
    // A real click on "E", which also leaves the pointer, and so the keyboard, in the window.
    const int ex = randomise->x() + randomise->w() / 2, ey = randomise->y() + randomise->h() / 2;
    ASSERT_TRUE(xpointer::Xdotool("mousemove " + xpointer::At(*gui, ex, ey) + " click 1"));
    // The click travels through the X server and arrives some time later, so the test waits for
    // the state to change instead of reading it at once.
    ASSERT_TRUE(xpointer::Until([&] { return f.Saved() != before; }));
    const std::string randomised = f.Saved();

    struct Step {
        const char* keys;
        const std::string& state;
    };
    // The second undo gives Ctrl+Y something to redo.
    const Step steps[] = {{"ctrl+z", before},
                          {"ctrl+shift+z", randomised},
                          {"ctrl+z", before},
                          {"ctrl+y", randomised}};
    for (const Step& step : steps) {
        ASSERT_TRUE(xpointer::Xdotool(std::string("key ") + step.keys));
        EXPECT_TRUE(xpointer::Until([&] { return f.Saved() == step.state; })) << step.keys;
    }
}

} // namespace

namespace {

// The colour the X server shows at x, y of the window, as 0xRRGGBB.
unsigned long PixelAt(Fl_Window* w, int x, int y) {
    // Asks the server for a 1 by 1 image, so the window must already be shown and drawn. A failed
    // request gives 0, the same as black.
    XImage* image = XGetImage(fl_display, fl_xid(w), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xffffff;
}

TEST(ScreenedEditor, marks_the_slot_its_first_screen_took_after_the_tries_ran_out_until_an_undo) {
    // The reporter is set outside the module object, so it would outlast this test; the last line
    // puts it back to nullptr.
    set_squash_reporter([](float, float, float, float) {});
    ModuleFixture f(256);
    ASSERT_TRUE(f.module.EnableScreening(nullptr, 0));
    // With this seed, slot 1 finds no moving network on silence within its tries.
    std::srand(37);
    auto* gui = static_cast<dendrelGUI*>(f.module.CreateGUI());
    // Bit n stands for slot n, so 0b0010 is slot 1 alone. The first screen is over when CreateGUI
    // returns, which is why screening and the seed are set before it.
    EXPECT_EQ(0b0010, f.module.ScreenRanOut());
    gui->show();
    fl_events::Settle();
    auto* group = static_cast<Fl_Group*>(gui->child(2));
    auto corner = [&](int n) {
        const Fl_Widget* v = group->child(3 + n);
        return PixelAt(gui, v->x() + v->w() - 8, v->y() + 3);
    };
    // For view 1 the point read is x 108 + 102 - 8 = 202, y 22 + 3 = 25, near its top right
    // corner.
    EXPECT_EQ(0xffb000u, corner(1));
    EXPECT_NE(0xffb000u, corner(0));
    // A randomise and its undo: back to the first networks, and the mark goes.
    f.module.Clear();
    f.module.Undo();
    f.module.Settle();
    EXPECT_EQ(0, f.module.ScreenRanOut());
    gui->redraw();
    fl_events::Settle();
    EXPECT_NE(0xffb000u, corner(1));
    gui->hide();
    delete gui;
    set_squash_reporter(nullptr);
}

} // namespace
