/*
 * Checks how the value of an Fl_Knob follows the pointer, and what the knob draws. For the first,
 * a shown window receives real presses and moves from the X server; these arrive asynchronously,
 * so the tests wait for FLTK to reach a given state before comparing. For the second, the knob is
 * drawn into a DrawRecorder and its calls are compared with computed coordinates. Both rest on one
 * geometry: the cursor runs clockwise from 35 degrees past straight below to 325, so the values 0
 * to 1 cover 290 degrees.
 */
#include "tests/support/DrawRecorder.h"
#include "tests/widgets/XPointer.h"
#include "widgets/Fl_Knob.h"

// Before FLTK's window headers: the X headers define macros that clash with gtest names.
#include <gtest/gtest.h>

#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>

namespace {

// ---- Pointer following, through real events on a shown window ----

class KnobUnderPointer : public testing::Test {
protected:
    // The knob's centre, from which the pointer's direction is measured, is (120, 120).
    static constexpr int kCentre = 120;
    Fl_Window win{100, 100, 240, 240};
    Fl_Knob* knob;

    void SetUp() override {
        knob = new Fl_Knob(20, 20, 200, 200);
        win.end();
        xpointer::Show(win);
    }
    void TearDown() override {
        // Runs even after a failed assertion. The button state belongs to the X server and would
        // outlast the window, so it is let go here and FLTK gets time to see that before the
        // window is hidden.
        xpointer::Release();
        xpointer::Until([] { return Fl::pushed() == nullptr; });
        win.hide();
    }

    // Presses the button with the pointer `degrees` clockwise from straight below the centre
    // (0 at the centre itself) and waits until the knob holds the push.
    void PressToward(double degrees, double distance = 80) {
        // Turns the clockwise angle into the usual one, counter-clockwise from the right, in
        // radians: 0 becomes 270 degrees and gives (0, 80), below the centre, as screen y grows
        // downwards; 90 becomes 180 and gives (-80, 0), to the left.
        const double phi = (270 - degrees) / 57.29577951308232;
        const int dx = int(std::lround(distance * std::cos(phi)));
        const int dy = int(std::lround(-distance * std::sin(phi)));
        ASSERT_TRUE(xpointer::Press(win, kCentre + dx, kCentre + dy));
        ASSERT_TRUE(xpointer::Until([this] { return Fl::pushed() == knob; }))
            << "the knob did not take the press";
    }
    void Release() {
        ASSERT_TRUE(xpointer::Release());
        // The next press must not start before FLTK has dropped this one, or waiting for the push
        // would succeed at once on the old one.
        ASSERT_TRUE(xpointer::Until([] { return Fl::pushed() == nullptr; }));
    }
};

struct PressCase {
    const char* what;
    double before;
    double direction; // clockwise from 6 o'clock, degrees
    double after;
};

// The knob turns from its present angle to the pointer by the shorter way, then limits the result
// to the range. From the minimum at 35, a pointer at 214 is +179 away and gives 179 / 290 = 0.617;
// at 216 the +181 becomes -179, which ends at -144 and is held at 0. From the maximum at 325,
// straight below is +35, so the value stays at 1.
TEST_F(KnobUnderPointer, a_press_sets_the_value_from_the_pointers_direction_the_short_way) {
    const PressCase cases[] = {
        {"214 degrees from the minimum", 0, 214, (214.0 - 35) / 290},
        {"216 degrees is -144 the short way, below the minimum", 0, 216, 0},
        {"straight below, from the minimum", 0, 0, 0},
        {"straight below, from the maximum", 1, 0, 1},
        {"straight above, from the minimum", 0, 180, 0.5},
        {"straight above, from the maximum", 1, 180, 0.5},
        {"lower right, from the middle", 0.5, 325, 1},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.what);
        knob->value(c.before);
        PressToward(c.direction);
        // The pointer lands on whole pixels, off by up to about 0.7 pixel at distance 80, or half
        // a degree; that is under 0.002 of the range.
        EXPECT_NEAR(knob->value(), c.after, 0.003);
        Release();
    }
}

TEST_F(KnobUnderPointer, a_press_at_the_centre_is_taken_and_changes_nothing) {
    int calls = 0;
    knob->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &calls);
    knob->value(0.25);
    ASSERT_TRUE(xpointer::Press(win, kCentre, kCentre));
    ASSERT_TRUE(xpointer::Until([this] { return Fl::pushed() == knob; }));
    EXPECT_EQ(knob->value(), 0.25);
    EXPECT_EQ(calls, 0);
    Release();
}

TEST_F(KnobUnderPointer, dragging_follows_the_pointer_and_fires_the_callback) {
    int calls = 0;
    knob->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &calls);
    knob->value(0);
    PressToward(180);
    EXPECT_NEAR(knob->value(), 0.5, 0.003);
    const double phi = (270 - 300) / 57.29577951308232;
    ASSERT_TRUE(xpointer::MoveTo(win, kCentre + int(std::lround(80 * std::cos(phi))),
                                 kCentre + int(std::lround(-80 * std::sin(phi)))));
    // The press left the value at 0.5, so passing 0.6 proves that the move has been handled.
    ASSERT_TRUE(xpointer::Until([this] { return knob->value() > 0.6; }));
    EXPECT_NEAR(knob->value(), (300.0 - 35) / 290, 0.003);
    // One call for the press and one for the move; setting the value from code adds none.
    EXPECT_EQ(calls, 2);
    Release();
}

TEST_F(KnobUnderPointer, a_value_far_outside_the_range_still_takes_a_press) {
    knob->value(1e12); // value() does not clamp; the cursor angle is then far past a whole turn
    PressToward(180);
    EXPECT_GE(knob->value(), 0);
    EXPECT_LE(knob->value(), 1);
    Release();
}

TEST_F(KnobUnderPointer, an_empty_range_keeps_its_value_and_draws_the_cursor_at_the_start) {
    // With equal bounds, the value's share of the range would be a division by zero, so the value
    // has to stay put whatever the direction.
    knob->bounds(0.5, 0.5);
    knob->value(0.5);
    PressToward(250);
    EXPECT_EQ(knob->value(), 0.5);
    Release();
    DrawRecorder rec;
    rec.draw(*knob);
    // -35 turns clockwise by 35 degrees, the same angle as the minimum of an ordinary range.
    EXPECT_EQ(rec.only("rotate"), std::vector<DrawCall>{DrawCall("rotate", {-35})});
}

// ---- Drawing, recorded ----

// A knob 100 x 100 at the origin: square side 100, top face 80 across at (10, 10).
struct RecordedKnob : testing::Test {
    Fl_Knob knob{0, 0, 100, 100};
    // Each draw starts a fresh record, which is why the tests can loop over one recorder and count
    // calls per case.
    DrawRecorder rec;
};

TEST_F(RecordedKnob,
       the_cursor_points_down_left_at_the_minimum_up_in_the_middle_down_right_at_the_maximum) {
    const struct {
        double value;
        double x, y;
    } cases[] = {
        // Cursor centre 40 - 6 - 2 = 32 from the centre (50, 50).
        {0, 50 - 32 * std::sin(35 / 57.29577951308232), 50 + 32 * std::cos(35 / 57.29577951308232)},
        {0.5, 50, 18},
        {1, 50 + 32 * std::sin(35 / 57.29577951308232), 50 + 32 * std::cos(35 / 57.29577951308232)},
    };
    for (const auto& c : cases) {
        knob.value(c.value);
        rec.draw(knob);
        std::vector<DrawCall> circles = rec.only("circle");
        ASSERT_EQ(circles.size(), 2u) << "filled, then outlined";
        EXPECT_EQ(circles[0], DrawCall("circle", {c.x, c.y, 6})) << "value " << c.value;
        EXPECT_EQ(circles[1], circles[0]);
    }
}

TEST_F(RecordedKnob, cursor_size_is_a_percentage_of_the_radius_limited_to_5_and_100) {
    // The dot's radius is half the cursor size times the top-face radius 40.
    const struct {
        int percent;
        double radius;
    } cases[] = {{3, 1}, {150, 20}, {30, 6}, {50, 10}};
    // 3 is raised to 5, giving 0.05 x 40 / 2 = 1, and 150 is lowered to 100, giving 40 / 2 = 20.
    for (const auto& c : cases) {
        knob.cursor(c.percent);
        rec.draw(knob);
        EXPECT_NEAR(rec.only("circle").at(0).args.at(2), c.radius, 1e-5) << c.percent;
    }
}

// n intervals have n + 1 ticks, each drawn as a black and a white line: 40 is limited to 31,
// giving 32 ticks and 64 lines. Zero or less draws none at all, not a single tick.
TEST_F(RecordedKnob, scale_ticks_are_limited_to_0_and_31_intervals) {
    const struct {
        int ticks;
        size_t lines;
    } cases[] = {{-5, 0}, {0, 0}, {40, 2 * 32}, {1, 2 * 2}, {10, 2 * 11}};
    for (const auto& c : cases) {
        knob.scaleticks(c.ticks);
        rec.draw(knob);
        EXPECT_EQ(rec.only("line").size(), c.lines) << c.ticks;
    }
}

TEST(KnobSetters, request_a_partial_redraw_for_the_cursor_and_a_full_one_for_the_scale) {
    Fl_Knob knob(10, 10, 100, 100);
    knob.clear_damage();
    knob.cursor(40);
    EXPECT_EQ(knob.damage(), FL_DAMAGE_CHILD);
    knob.clear_damage();
    knob.scaleticks(5);
    EXPECT_EQ(knob.damage(), FL_DAMAGE_ALL);
    knob.clear_damage();
    knob.type(4);
    EXPECT_EQ(knob.damage(), 0);
    knob.hide();
    // Cleared after hide(), so that the check sees only what the two setters request.
    knob.clear_damage();
    knob.cursor(40);
    knob.scaleticks(5);
    EXPECT_EQ(knob.damage(), 0) << "a hidden knob requests nothing";
}

// Black tick lines only: each is followed by its white highlight.
std::vector<DrawCall> TickLines(const DrawRecorder& rec) {
    std::vector<DrawCall> lines = rec.only("line"), black;
    // Steps over pairs, so it relies on every tick being drawn black first and white second.
    for (size_t i = 0; i < lines.size(); i += 2)
        black.push_back(lines[i]);
    return black;
}

// The outer end lies at radius 50 and the inner at 44, with coordinates cut to whole pixels. At
// -60 degrees that is 50 + 25 = 75 and 50 + 43.3 = 93, then 50 + 22 = 72 and 50 + 38.1 = 88.
TEST_F(RecordedKnob, a_linear_tick_reaches_6_pixels_in_from_the_edge_with_a_white_highlight) {
    rec.draw(knob);
    std::vector<DrawCall> lines = rec.only("line");
    ASSERT_EQ(lines.size(), 22u);
    // First tick at -60 degrees (lower right), last at 240 (lower left), 30 degrees apart.
    EXPECT_EQ(lines[0], DrawCall("line", {75, 93, 72, 88}));
    EXPECT_EQ(lines[1], DrawCall("line", {76, 92, 73, 87}));
    // pi taken as 3.14159 puts cos(240) a little below -0.5: the left ticks truncate to 24 and 27.
    EXPECT_EQ(lines[20], DrawCall("line", {24, 93, 27, 88}));
    EXPECT_EQ(lines[21], DrawCall("line", {25, 94, 28, 89}));
    // The tick at 90 degrees is straight above.
    EXPECT_EQ(lines[10], DrawCall("line", {50, 0, 50, 6}));
    std::vector<DrawCall> colours = rec.only("color");
    EXPECT_NE(std::find(colours.begin(), colours.end(), DrawCall("color", {0, 0, 0})),
              colours.end());
    EXPECT_NE(std::find(colours.begin(), colours.end(), DrawCall("color", {255, 255, 255})),
              colours.end());
}

TEST_F(RecordedKnob, logarithmic_scales_mark_each_decade_and_run_clockwise_from_the_lower_left) {
    const struct {
        int type;
        size_t marks;
        DrawCall second; // the mark 2 of the first decade
    } cases[] = {
        // 2 lies at log10(2) of the span: up at the left for one decade, lower left for three.
        {1, 10, {"line", {6, 24, 12, 27}}},
        {2, 11, {"line", {1, 62, 7, 61}}},
        {3, 16, {"line", {6, 74, 11, 71}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        knob.type(c.type);
        rec.draw(knob);
        std::vector<DrawCall> ticks = TickLines(rec);
        ASSERT_EQ(ticks.size(), c.marks);
        EXPECT_EQ(ticks.front(), DrawCall("line", {24, 93, 27, 88})) << "mark 1 at lower left";
        EXPECT_EQ(ticks[1], c.second);
        EXPECT_EQ(ticks.back(), DrawCall("line", {75, 93, 72, 88})) << "last 10 at lower right";
    }
}

// Types 4 to 7 repeat the scales of 0 to 3 with a bar instead of the dot, and 8 is a bar without a
// scale.
TEST_F(RecordedKnob, every_type_picks_its_scale_and_cursor) {
    const struct {
        int type;
        size_t ticks;
        bool dot;
    } cases[] = {{0, 11, true},  {1, 10, true},  {2, 11, true},  {3, 16, true}, {4, 11, false},
                 {5, 10, false}, {6, 11, false}, {7, 16, false}, {8, 0, false}};
    for (const auto& c : cases) {
        knob.type(c.type);
        rec.draw(knob);
        EXPECT_EQ(TickLines(rec).size(), c.ticks) << c.type;
        EXPECT_EQ(rec.only("circle").size(), c.dot ? 2u : 0u) << c.type;
        EXPECT_EQ(rec.only("vertex").size(), c.dot ? 0u : 8u) << c.type;
    }
}

TEST_F(RecordedKnob, a_bar_cursor_is_3_wide_and_lies_along_the_radius) {
    knob.type(8);
    knob.value(0.5); // straight up
    rec.draw(knob);
    // Half-length 6, centred 32 above the centre (50, 50).
    const std::vector<DrawCall> bar = {{"vertex", {51.5, 24}},
                                       {"vertex", {51.5, 12}},
                                       {"vertex", {48.5, 12}},
                                       {"vertex", {48.5, 24}}};
    std::vector<DrawCall> vertices = rec.only("vertex");
    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(std::vector<DrawCall>(vertices.begin(), vertices.begin() + 4), bar);
    EXPECT_EQ(std::vector<DrawCall>(vertices.begin() + 4, vertices.end()), bar);
}

TEST_F(RecordedKnob, a_full_redraw_paints_background_shadow_scale_body_outline_face_glints_cursor) {
    Fl_Window parent(0, 0, 100, 100);
    parent.end();
    parent.color(fl_rgb_color(100, 100, 100));
    parent.add(knob);
    knob.color(fl_rgb_color(120, 130, 140));
    knob.scaleticks(0);
    rec.draw(knob);
    // A group deletes its children when destroyed, and this knob is a member of the fixture, so it
    // has to leave the parent before the window goes out of scope, which a failed ASSERT below
    // would bring forward.
    parent.remove(knob);
    // Apart from the black outline, the colours are steps from the parent's or the knob's own: the
    // shadow is 100 - 60 = 40, the body ring +15, +30, -15 and -30, the glints +10, +17 and +25.
    // The ring's four pies meet end to end, 400 being 40 a turn later, and the glints narrow
    // around 130 and 310 degrees.
    const std::vector<DrawCall> expected = {
        {"push_clip", {0, 0, 100, 100}},     {"color", {100, 100, 100}},
        {"rectf", {0, 0, 100, 100}},         {"color", {40, 40, 40}},
        {"pie", {9, 9, 88, 88, 0, 360}},     {"color", {135, 145, 155}},
        {"pie", {6, 6, 88, 88, 40, 80}},     {"color", {150, 160, 170}},
        {"pie", {6, 6, 88, 88, 80, 220}},    {"color", {105, 115, 125}},
        {"pie", {6, 6, 88, 88, 220, 260}},   {"color", {90, 100, 110}},
        {"pie", {6, 6, 88, 88, 260, 400}},   {"color", {0, 0, 0}},
        {"arc", {6, 6, 89, 89, 0, 360}},     {"color", {120, 130, 140}},
        {"pie", {10, 10, 80, 80, 0, 360}},   {"color", {130, 140, 150}},
        {"pie", {10, 10, 80, 80, 110, 150}}, {"pie", {10, 10, 80, 80, 290, 330}},
        {"color", {137, 147, 157}},          {"pie", {10, 10, 80, 80, 120, 140}},
        {"pie", {10, 10, 80, 80, 300, 320}}, {"color", {145, 155, 165}},
        {"pie", {10, 10, 80, 80, 127, 133}}, {"pie", {10, 10, 80, 80, 307, 313}},
    };
    ASSERT_GE(rec.calls().size(), expected.size());
    EXPECT_EQ(std::vector<DrawCall>(rec.calls().begin(), rec.calls().begin() + expected.size()),
              expected)
        << rec.str();
    EXPECT_EQ(rec.calls().at(expected.size()), DrawCall("push_matrix", {}));
    EXPECT_EQ(rec.calls().back(), DrawCall("pop_clip", {}));
}

TEST_F(RecordedKnob, a_partial_redraw_repaints_only_the_top_face_glints_and_cursor) {
    knob.value(0.3);
    rec.draw(knob, FL_DAMAGE_ALL);
    std::vector<DrawCall> full = rec.calls();
    rec.draw(knob, FL_DAMAGE_CHILD | FL_DAMAGE_EXPOSE);
    std::vector<DrawCall> partial = rec.calls();

    // The full redraw's calls from the top face's colour on, after the opening clip.
    auto face = std::find(full.begin(), full.end(), DrawCall("pie", {10, 10, 80, 80, 0, 360}));
    ASSERT_NE(face, full.end());
    std::vector<DrawCall> expected = {full.front()};
    // Starts one call early to take in the face's colour, which is set just before the pie.
    expected.insert(expected.end(), face - 1, full.end());
    EXPECT_EQ(partial, expected) << rec.str();
    EXPECT_TRUE(rec.only("rectf").empty());
    EXPECT_TRUE(rec.only("line").empty());
    EXPECT_TRUE(rec.only("arc").empty());
}

TEST(KnobShape, a_wide_widget_draws_a_centred_square_of_its_height) {
    Fl_Knob knob(10, 20, 160, 100);
    DrawRecorder rec;
    rec.draw(knob);
    EXPECT_EQ(rec.calls().front(), DrawCall("push_clip", {10, 20, 160, 100}));
    // The square is centred in the spare width: 10 + (160 - 100) / 2 = 40. The clip still covers
    // the whole widget.
    EXPECT_EQ(rec.only("rectf"), std::vector<DrawCall>{DrawCall("rectf", {40, 20, 100, 100})});
    EXPECT_EQ(rec.only("pie").front(), DrawCall("pie", {49, 29, 88, 88, 0, 360}));
    for (const DrawCall& tick : TickLines(rec))
        for (int i : {0, 2})
            EXPECT_TRUE(tick.args[i] >= 40 && tick.args[i] <= 140) << tick;
}

TEST(KnobShape, a_tall_widget_draws_a_centred_square_of_its_width) {
    Fl_Knob knob(10, 20, 100, 160);
    DrawRecorder rec;
    rec.draw(knob);
    EXPECT_EQ(rec.only("rectf"), std::vector<DrawCall>{DrawCall("rectf", {10, 50, 100, 100})});
}

} // namespace
