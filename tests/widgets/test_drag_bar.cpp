/*
 * Draws Fl_DragBar into a DrawRecorder and compares the recorded calls with exact coordinates,
 * then drives bars in a shown window with simulated events. The drawing tests need no window: they
 * set the type, call rec.draw() and filter the record by call name. The window tests share a
 * fixture with one bar that moves the window, another that moves its parent group, and a counter
 * raised by the first bar's callback. They press before dragging, since the expected positions
 * follow from the distance between the two points.
 */
#include "tests/support/DrawRecorder.h"
#include "tests/support/FlEvents.h"
#include "widgets/Fl_DragBar.h"

#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <array>

namespace {

// The dashed ridge pairs a bar draws: one highlight line and one shadow line a pixel below/right.
std::vector<DrawCall> Ridges(DrawRecorder& rec) {
    // Highlights land at even indexes and their shadows at odd ones; colour and style calls are
    // filtered out and have to be looked up separately.
    return rec.only("line");
}

TEST(DragBarDrawing, ridges_of_a_40_pixel_horizontal_bar_run_every_third_row) {
    Fl_DragBar bar(10, 20, 200, 40, nullptr);
    bar.type(1);
    bar.color(fl_rgb_color(100, 200, 30));
    DrawRecorder rec;
    rec.draw(bar);
    std::vector<DrawCall> lines = Ridges(rec);
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i < 11; i++) {
        // Rows start 4 pixels below the top edge, 20 + 4 = 24, and the eleventh lies at 24 + 30 =
        // 54. The lines stop 5 pixels short of both ends: 10 + 5 = 15 and 10 + 200 - 5 = 205.
        const double row = 24 + 3 * i;
        EXPECT_EQ(lines[2 * i], DrawCall("line", {15, row, 205, row}));
        EXPECT_EQ(lines[2 * i + 1], DrawCall("line", {15, row + 1, 205, row + 1}));
    }
    // Highlight and shadow: 64 lighter and darker, held within the byte.
    std::vector<DrawCall> colours = rec.only("color");
    // Green 200 + 64 would be 264 and is held at 255; in the shadow, blue 30 - 64 is held at 0.
    EXPECT_EQ(colours[0], DrawCall("color", {164, 255, 94}));
    EXPECT_EQ(colours[1], DrawCall("color", {36, 136, 0}));
    EXPECT_EQ(rec.only("line_style").front(), DrawCall("line_style", {FL_DASH, 0}));
    // The line style stays in force between drawing calls, so the bar has to end on a solid one or
    // whatever is drawn next would be dashed.
    EXPECT_EQ(rec.only("line_style").back(), DrawCall("line_style", {FL_SOLID, 0}));
}

struct Shape {
    int w, h, type;
    size_t lines;
};

TEST(DragBarDrawing, ridges_follow_type_and_size) {
    const Shape cases[] = {
        {200, 9, 1, 0},   // too low for a first row
        {200, 10, 3, 2},  // one ridge
        {200, 40, 0, 0},  // type 0 draws none
        {200, 40, 2, 0},  // nor does 2
        {9, 200, 1, 0},   // too narrow for a first column
        {40, 200, 3, 22}, // vertical: columns
        {30, 30, 1, 14},  // square counts as vertical
    };
    for (const Shape& c : cases) {
        Fl_DragBar bar(0, 0, c.w, c.h, "label");
        bar.type(c.type);
        DrawRecorder rec;
        rec.draw(bar);
        EXPECT_EQ(rec.only("line").size(), c.lines) << c.w << "x" << c.h << " type " << c.type;
    }
}

TEST(DragBarDrawing, vertical_ridges_are_columns) {
    Fl_DragBar bar(0, 0, 40, 200, "label");
    bar.type(3);
    DrawRecorder rec;
    rec.draw(bar);
    EXPECT_EQ(rec.only("line")[0], DrawCall("line", {4, 5, 4, 195}));
    EXPECT_EQ(rec.only("line")[1], DrawCall("line", {5, 5, 5, 195}));
    // A vertical bar shows no label and no backdrop.
    EXPECT_TRUE(rec.only("rectf").empty());
    EXPECT_TRUE(rec.only("draw").empty());
}

// The rectangle follows from the bar below at (10, 5), 214 x 20: the centred one starts at 10 +
// 165 / 2 = 92 in whole pixels, the right-aligned one at 170.
struct Backdrop {
    const char* label;
    Fl_Align align;
    DrawCall rect;
};

TEST(DragBarDrawing, label_backdrop_estimates_half_the_label_size_per_character) {
    // labelsize 14: "dendrel" is 7 x 14 / 2 = 49 pixels wide.
    const Backdrop cases[] = {
        {"dendrel", FL_ALIGN_CENTER, DrawCall("rectf", {10 + (214 - 49) / 2, 7, 49, 16})},
        {"dendrel", FL_ALIGN_RIGHT, DrawCall("rectf", {10 + 214 - 49 - 5, 7, 49, 16})},
        {"", FL_ALIGN_CENTER, DrawCall("rectf", {10 + 107, 7, 0, 16})},
        {nullptr, FL_ALIGN_CENTER, DrawCall("rectf", {10 + 107, 7, 0, 16})},
    };
    for (const Backdrop& c : cases) {
        Fl_DragBar bar(10, 5, 214, 20, c.label);
        bar.type(0);
        bar.align(c.align);
        DrawRecorder rec;
        rec.draw(bar);
        ASSERT_EQ(rec.only("rectf").size(), 1u);
        EXPECT_EQ(rec.only("rectf")[0], c.rect) << (c.label ? c.label : "(null)");
    }
}

TEST(DragBarEvents, enter_and_move_are_not_consumed) {
    Fl_DragBar bar(0, 0, 100, 20, nullptr);
    EXPECT_EQ(bar.handle(FL_ENTER), 0);
    EXPECT_EQ(bar.handle(FL_MOVE), 0);
    EXPECT_EQ(bar.handle(FL_LEAVE), 1);
}

class DragBarWindow : public testing::Test {
protected:
    void SetUp() override {
        // Widgets created between begin() and end() join the open group, which then owns and
        // deletes them, so the raw pointers need no cleanup.
        win.begin();
        group = new Fl_Group(20, 40, 200, 100);
        inner = new Fl_DragBar(20, 40, 200, 20, "inside");
        group->end();
        bar = new Fl_DragBar(0, 0, 300, 20, "title");
        bar->type(0);
        bar->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &released);
        win.end();
        win.clear_border();
        win.show();
        fl_events::Settle();
    }
    Fl_Window win{100, 50, 300, 200};
    Fl_Group* group = nullptr;
    Fl_DragBar* inner = nullptr;
    Fl_DragBar* bar = nullptr;
    int released = 0;
};

TEST_F(DragBarWindow, type_0_moves_its_window_in_screen_coordinates_keeping_its_size) {
    fl_events::Press(&win, 30, 10); // screen (130, 60)
    // Only the screen coordinates change here. The pointer goes from (130, 60) to (200, 300), so
    // the window moves by (70, 240), from (100, 50) to (170, 290).
    Fl::e_x_root = 200;
    Fl::e_y_root = 300;
    Fl::handle(FL_DRAG, &win);
    fl_events::Settle();
    EXPECT_EQ((std::array<int, 4>{win.x(), win.y(), win.w(), win.h()}),
              (std::array<int, 4>{170, 290, 300, 200}));
    fl_events::Release(&win, 30, 10);
    EXPECT_EQ(released, 1);
}

TEST_F(DragBarWindow, type_3_moves_its_parent_group_inside_the_window) {
    fl_events::Press(&win, 25, 45);
    EXPECT_EQ(Fl::pushed(), inner);
    // The pointer moves by (40, 30), which takes the group from (20, 40) to (60, 70).
    fl_events::Drag(&win, 65, 75);
    EXPECT_EQ(group->x(), 60);
    EXPECT_EQ(group->y(), 70);
    EXPECT_EQ(group->w(), 200);
    EXPECT_EQ(group->h(), 100);
    // The window, the group's parent, repaints the area the group left.
    EXPECT_TRUE(win.damage());
    fl_events::Release(&win, 65, 75);
    EXPECT_EQ(win.x(), 100);
}

TEST_F(DragBarWindow, release_fires_the_callback_even_without_a_drag) {
    fl_events::Click(&win, 150, 10);
    fl_events::Click(&win, 150, 10);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(win.x(), 100);
    EXPECT_EQ(win.y(), 50);
}

} // namespace
