/*
 * Draws Fl_LED_Button into a DrawRecorder and compares its discs and arcs, with their colours,
 * against computed lists; a last test clicks a real button through the X server. The button joins
 * a grey window before it is drawn, since the rim's colour depends on that grey. Positions follow
 * one pattern: for an LED of size N, the rim is N + 2 across and starts one pixel up and left, and
 * the outline is N + 1 across.
 */
#include "tests/support/DrawRecorder.h"
#include "tests/widgets/XPointer.h"
#include "widgets/Fl_LED_Button.h"

// Before FLTK's window headers: the X headers define macros that clash with gtest names.
#include <gtest/gtest.h>

#include <FL/Fl_Window.H>

namespace {

// Each pie or arc with the colour it is drawn in.
struct Shape {
    DrawCall shape;
    std::vector<double> rgb;
    bool operator==(const Shape& o) const { return shape == o.shape && rgb == o.rgb; }
};
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.shape << " in " << DrawCall("rgb", s.rgb);
}

std::vector<Shape> Shapes(const DrawRecorder& rec) {
    std::vector<Shape> shapes;
    std::vector<double> colour;
    // Colour is a separate call that stays in force, so the latest one is carried along and
    // attached to each shape that follows.
    for (const DrawCall& c : rec.calls()) {
        if (c.op == "color")
            colour = c.args;
        else if (c.op == "pie" || c.op == "arc")
            shapes.push_back({c, colour});
    }
    return shapes;
}

// The button in a window of grey (192, 192, 192), so the rim is (102, 102, 102).
struct RecordedLED : testing::Test {
    Fl_Window win{0, 0, 300, 300};
    DrawRecorder rec;
    RecordedLED() {
        win.end();
        win.color(fl_rgb_color(192, 192, 192));
    }
    // The window owns the button from add() on and deletes it with the fixture, so repeated calls
    // leave several buttons behind while the record holds only the last one drawn.
    std::vector<Shape> Draw(int x, int y, int w, int h, bool on) {
        Fl_LED_Button* led = new Fl_LED_Button(x, y, w, h);
        win.add(led);
        led->value(on);
        rec.draw(*led);
        return Shapes(rec);
    }
};

TEST_F(RecordedLED, a_100_by_20_button_draws_an_8_pixel_led_at_5_6) {
    const std::vector<double> rim = {102, 102, 102};
    // In painting order, each filled disc smaller than the one before. The spot lies at (17.8,
    // 38.8) before it is cut to whole pixels.
    const std::vector<Shape> expected = {
        {{"pie", {14, 35, 10, 10, 0, 360}}, rim},
        {{"pie", {15, 36, 8, 8, 0, 360}}, {165, 0, 0}},
        {{"pie", {16, 37, 6, 6, 0, 360}}, {195, 0, 0}},
        {{"pie", {16, 37, 5, 5, 0, 360}}, {235, 0, 0}},
        {{"pie", {18, 39, 3, 3, 0, 360}}, {255, 0, 0}},
        {{"arc", {18, 39, 3, 3, 250, 350}}, {255, 160, 160}},
        // 0.225 * 8 = 1.8 across, at 10 + 5 + 4 - 1.2 and 30 + 6 + 4 - 1.2, truncated.
        {{"pie", {17, 38, 1, 1, 0, 360}}, {255, 250, 250}},
        {{"arc", {15, 36, 9, 9, 0, 360}}, {0, 0, 0}},
    };
    EXPECT_EQ(Draw(10, 30, 100, 20, true), expected) << rec.str();
}

TEST_F(RecordedLED, the_label_goes_to_the_right_of_the_led) {
    // d = 3 and S = 20: the label area starts at x + 17 and is 83 wide.
    Fl_LED_Button* led = new Fl_LED_Button(10, 30, 100, 20, "ab");
    win.add(led);
    led->labelsize(14);
    led->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    rec.draw(*led);
    ASSERT_EQ(rec.only("draw").size(), 1u) << rec.str();
    EXPECT_EQ(rec.only("draw")[0].args[0], 27);
    // The recorder measures half the font size per character: 14 for "ab".
    led->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    rec.draw(*led);
    // The label area ends at 110, so text 14 wide starts at 96.
    EXPECT_EQ(rec.only("draw")[0].args[0], 10 + 17 + 83 - 14);
}

TEST_F(RecordedLED, a_narrow_button_takes_its_margin_from_the_height_and_its_size_from_the_width) {
    // 20 x 40: d = 6, S = 20, N = 2 at (x + 8, y + 9); layers 2 to 6 have no size left.
    const std::vector<Shape> shapes = Draw(0, 0, 20, 40, false);
    const std::vector<Shape> expected = {
        {{"pie", {7, 8, 4, 4, 0, 360}}, {102, 102, 102}},
        {{"pie", {8, 9, 2, 2, 0, 360}}, {45, 0, 0}},
        {{"arc", {8, 9, 3, 3, 0, 360}}, {0, 0, 0}},
    };
    EXPECT_EQ(shapes, expected) << rec.str();
}

TEST_F(RecordedLED, pure_red_shades_layer_1_and_the_spot_by_state) {
    const struct {
        bool on;
        std::vector<double> layer1, spot;
    } cases[] = {{false, {45, 0, 0}, {255, 100, 100}}, {true, {165, 0, 0}, {255, 250, 250}}};
    for (const auto& c : cases) {
        const std::vector<Shape> shapes = Draw(0, 0, 100, 20, c.on);
        // Index 0 is the rim, so layer 1 is at 1 and the spot at 6, followed by the outline; the
        // count is checked before indexing.
        ASSERT_EQ(shapes.size(), 8u);
        EXPECT_EQ(shapes[1].rgb, c.layer1) << "on " << c.on;
        EXPECT_EQ(shapes[6].rgb, c.spot) << "on " << c.on;
    }
}

TEST_F(RecordedLED, an_8_pixel_high_button_keeps_only_rim_and_outline) {
    // d = 1, N = 0 at (x + 3, y + 4).
    const std::vector<Shape> expected = {
        {{"pie", {2, 3, 2, 2, 0, 360}}, {102, 102, 102}},
        {{"arc", {3, 4, 1, 1, 0, 360}}, {0, 0, 0}},
    };
    EXPECT_EQ(Draw(0, 0, 40, 8, true), expected) << rec.str();
}

TEST(LEDButtonClicks, a_real_click_toggles_the_value_and_fires_the_callback) {
    Fl_Window win(100, 100, 200, 60);
    // Declared after the window and so destroyed first, which takes it out of the window before
    // that deletes its children.
    Fl_LED_Button led(20, 20, 120, 20, "power");
    win.end();
    int calls = 0;
    led.callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &calls);
    xpointer::Show(win);
    ASSERT_EQ(led.value(), 0);
    for (int expected : {1, 0}) {
        // (60, 30) is inside the button but to the right of the LED itself, so the label area has
        // to react as well.
        ASSERT_TRUE(xpointer::Xdotool("mousemove " + xpointer::At(win, 60, 30) + " click 1"));
        // The click arrives later through the X server, so the value is polled.
        EXPECT_TRUE(xpointer::Until([&] { return led.value() == expected; }));
    }
    EXPECT_EQ(calls, 2);
    win.hide();
}

} // namespace
