// The recorder runs without a display: this suite uses gtest's own main and opens no window.
#include "tests/support/DrawRecorder.h"

// Before FLTK: the X headers define macros that clash with gtest names.
#include <gtest/gtest.h>

#include <FL/Fl_Device.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

namespace {

// Issues a fixed sequence of drawing calls, which the tests compare with the record; a call added
// or moved here has to be matched in the expected list.
class Painter : public Fl_Widget {
public:
    // Four different numbers, so a swapped argument in the recorded push_clip would show.
    Painter() : Fl_Widget(10, 20, 30, 40, nullptr) {}
    uchar seen_damage = 0;

    void draw() override {
        // Saved during the draw because the recorder has cleared the damage by the time control
        // returns to the test.
        seen_damage = damage();
        // A palette index is recorded as its red, green and blue values, here 255, 0, 0.
        fl_color(FL_RED);
        fl_color(1, 2, 3);
        fl_line(1, 2, 3, 4);
        fl_line(1, 2, 3, 4, 5, 6);
        fl_push_clip(x(), y(), w(), h());
        fl_line_style(FL_DASH);
        fl_rect(1, 2, 3, 4);
        fl_rectf(5, 6, 7, 8);
        fl_pie(0, 0, 10, 10, 40, 80);
        fl_arc(0, 0, 11, 11, 0, 360);
        fl_push_matrix();
        fl_translate(100, 50);
        fl_rotate(-90);
        fl_begin_polygon();
        fl_vertex(10, 0);
        // The centre goes through the matrix as well: (0, 20) turns to (-20, 0) and shifts to (80,
        // 50). The radius stays 3.
        fl_circle(0, 20, 3);
        fl_end_polygon();
        fl_pop_matrix();
        fl_begin_loop();
        // Recorded as (10, 0) unchanged, which shows that the pop restored the earlier matrix.
        fl_vertex(10, 0);
        fl_end_loop();
        fl_pop_clip();
        fl_font(FL_HELVETICA, 14);
        fl_draw("hi", 7, 9);
    }
};

TEST(DrawRecorder, RecordsEveryCallWithItsArgumentsInOrder) {
    Painter p;
    DrawRecorder rec;
    rec.draw(p);
    std::vector<DrawCall> expected = {
        {"color", {255, 0, 0}},
        {"color", {1, 2, 3}},
        {"line", {1, 2, 3, 4}},
        {"line", {1, 2, 3, 4, 5, 6}},
        {"push_clip", {10, 20, 30, 40}},
        {"line_style", {FL_DASH, 0}},
        {"rect", {1, 2, 3, 4}},
        {"rectf", {5, 6, 7, 8}},
        {"pie", {0, 0, 10, 10, 40, 80}},
        {"arc", {0, 0, 11, 11, 0, 360}},
        {"push_matrix", {}},
        {"translate", {100, 50}},
        {"rotate", {-90}},
        {"begin_polygon", {}},
        // rotate(-90) turns +x onto screen +y (y points down): (10, 0) -> (100, 60).
        {"vertex", {100, 60}},
        {"circle", {80, 50, 3}},
        {"end_polygon", {}},
        {"pop_matrix", {}},
        {"begin_loop", {}},
        {"vertex", {10, 0}},
        {"end_loop", {}},
        {"pop_clip", {}},
        {"font", {FL_HELVETICA, 14}},
        {"draw", {7, 9}, "hi"},
    };
    EXPECT_EQ(rec.calls(), expected) << rec.str();
}

TEST(DrawRecorder, GivesTheWidgetTheRequestedDamageAndClearsItAfterwards) {
    Painter p;
    DrawRecorder rec;
    rec.draw(p, FL_DAMAGE_CHILD);
    EXPECT_EQ(p.seen_damage, FL_DAMAGE_CHILD);
    EXPECT_EQ(p.damage(), 0);
    // Without a second argument the recorder asks for a full redraw.
    rec.draw(p);
    EXPECT_EQ(p.seen_damage, FL_DAMAGE_ALL);
}

TEST(DrawRecorder, FiltersCallsByName) {
    Painter p;
    DrawRecorder rec;
    rec.draw(p);
    EXPECT_EQ(rec.only("line").size(), 2u);
    // Dropping the two colours and two lines that open the sequence leaves the clip in front.
    EXPECT_EQ(rec.without({"color", "line", "font", "draw"}).front(),
              DrawCall("push_clip", {10, 20, 30, 40}));
    EXPECT_EQ(rec.ops().front(), "color");
}

TEST(DrawRecorder, RecordsNothingOutsideItsDrawingAndRestoresTheSurface) {
    DrawRecorder rec;
    Fl_Surface_Device* before = Fl_Surface_Device::surface();
    rec.record([] { fl_line(0, 0, 1, 1); });
    EXPECT_EQ(Fl_Surface_Device::surface(), before);
    ASSERT_EQ(rec.calls().size(), 1u);
    // The display's matrix operations still work while a recorder exists.
    fl_push_matrix();
    fl_translate(3, 4);
    // 1 + 3 = 4: the shift reached the display's own matrix, and the count below stays at the one
    // recorded line.
    EXPECT_DOUBLE_EQ(fl_transform_x(1, 1), 4);
    fl_pop_matrix();
    EXPECT_EQ(rec.calls().size(), 1u);
}

} // namespace
