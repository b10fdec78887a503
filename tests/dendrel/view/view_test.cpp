/*
 * Checks what the network view paints by recording its drawing calls and comparing them with
 * coordinates and colours worked out beforehand. The view looks at its network when it draws, so a
 * test first changes the network, the connections or the counts and then records. Discs come in a
 * fixed order, neurons, then inputs, then outputs, and the tests find a disc by its place in that
 * order. The last test puts the widget in a real window and uses it as a toggle button.
 */
#include "dendrel/view/Fl_NeuralButton.h"
#include "engine/neural_net.h"
#include "tests/support/DrawRecorder.h"
#include "tests/support/FlEvents.h"

#include <gtest/gtest.h>

#include <FL/Fl_Window.H>

#include <array>

namespace {

// The editor's top-left view: centre (55, 73), radius 34, spacing 12, discs of 8.
struct View : testing::Test {
    View() {
        view.SetNeuronSize(8);
        view.SetNeuron(&net);
    }
    std::vector<DrawCall> Discs() {
        DrawRecorder rec;
        rec.draw(view);
        return rec.only("pie");
    }
    // Declared before the view, which is given its address, so that it is destroyed after the
    // view.
    neural_net net;
    Fl_NeuralButton view{4, 22, 102, 102, ""};
};

// A pie is given by the top left corner of its box, so a disc of 8 centred at (55, 107) starts at
// (51, 103).
DrawCall Disc(int x, int y) {
    return DrawCall("pie", {x - 4.0, y - 4.0, 8, 8, 0, 360});
}

TEST_F(View, places_neurons_on_a_circle_and_inputs_and_outputs_in_columns) {
    // The step is 360 / 17 cut to 21 degrees, counted from straight below the centre towards the
    // right. Neuron 1 lies at 55 + 34 * sin 21 = 67.2 and 73 + 34 * cos 21 = 104.7, cut to (67,
    // 104).
    const int neurons[17][2] = {{55, 107}, {67, 104}, {77, 98}, {85, 88}, {88, 76}, {87, 64},
                                {82, 53},  {73, 44},  {62, 39}, {49, 39}, {38, 43}, {28, 51},
                                {22, 62},  {21, 74},  {23, 86}, {30, 97}, {41, 104}};
    // Rows are 12 apart and centred on y 73, so the first is 73 - 48 + 6 = 31. The columns stand
    // at 55 - 34 - 12 = 9 and 55 + 34 + 12 = 101.
    const int rows[8] = {31, 43, 55, 67, 79, 91, 103, 115};
    std::vector<DrawCall> discs = Discs();
    ASSERT_EQ(discs.size(), 33u);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(discs[i], Disc(neurons[i][0], neurons[i][1])) << "neuron " << i;
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(discs[17 + k], Disc(9, rows[k])) << "input " << k;
        EXPECT_EQ(discs[25 + k], Disc(101, rows[k])) << "output " << k;
    }
    EXPECT_EQ(discs[0], DrawCall("pie", {51, 103, 8, 8, 0, 360}));
}

TEST_F(View, draws_lines_first_each_in_the_shade_of_its_source) {
    net.inputs[3] = 0.5f;
    net.neurons[16].output = -0.5f;
    // Numbers from 17 to 24 mean an input when given as source and an output when given as target.
    view.AddConnection(20, 5);  // input 3 to neuron 5
    view.AddConnection(16, 24); // neuron 16 to output 7
    DrawRecorder rec;
    rec.draw(view);
    std::vector<DrawCall> calls = rec.without({"font", "line_style", "rectf", "rect", "draw",
                                               "push_clip", "pop_clip", "polygon", "loop"});
    // After the face: colour, line, colour, line, then the discs.
    auto first =
        std::find_if(calls.begin(), calls.end(), [](const DrawCall& c) { return c.op == "line"; });
    ASSERT_NE(first, calls.end());
    // The checks below look at the call before the first line, so there has to be one.
    ASSERT_GT(first - calls.begin(), 0);
    EXPECT_EQ(*(first - 1), DrawCall("color", {0, 190, 0}));
    EXPECT_EQ(*first, DrawCall("line", {9, 67, 87, 64}));
    EXPECT_EQ(*(first + 1), DrawCall("color", {0, 63, 0}));
    EXPECT_EQ(*(first + 2), DrawCall("line", {41, 104, 101, 115}));
    EXPECT_EQ((first + 3)->op, "color");
    EXPECT_EQ((first + 4)->op, "pie");
}

TEST_F(View, shades_values_from_black_to_green_wrapping_outside_minus_one_to_one) {
    // The shade is (v + 1) * 127 cut to a whole number and reduced to its low byte: 0.5 gives
    // 190.5 and so 190, 1.5 gives 317 - 256 = 61, -1.5 gives -63 + 256 = 193.
    const std::pair<float, int> cases[] = {{-1, 0},  {-0.5f, 63}, {0, 127},    {0.5f, 190},
                                           {1, 254}, {1.5f, 61},  {-1.5f, 193}};
    for (auto [v, shade] : cases)
        EXPECT_EQ(Fl_NeuralButton::Shade(v), shade) << v;
}

TEST_F(View, with_no_activity_every_disc_is_mid_green) {
    DrawRecorder rec;
    rec.draw(view);
    const std::vector<DrawCall>& all = rec.calls();
    int discs = 0;
    // Starts at 1 because a disc's colour is the call just before it.
    for (size_t i = 1; i < all.size(); i++) {
        if (all[i].op != "pie")
            continue;
        discs++;
        EXPECT_EQ(all[i - 1], DrawCall("color", {0, 127, 0}));
    }
    EXPECT_EQ(discs, 33);
}

TEST_F(View, keeps_its_centre_when_resized_while_radius_and_spacing_follow_the_width) {
    view.resize(4, 22, 51, 51);
    std::vector<DrawCall> discs = Discs();
    // R = 17, spacing 6: neuron 0 straight below the old centre, input 0 at x 55 - 17 - 6.
    EXPECT_EQ(discs[0], Disc(55, 90));
    EXPECT_EQ(discs[17], Disc(32, 73 - 24 + 3));
}

TEST_F(View, angle_step_is_a_whole_number_of_degrees) {
    view.SetNumNeurons(12);
    std::vector<DrawCall> discs = Discs();
    ASSERT_EQ(discs.size(), 12u + 16u);
    EXPECT_EQ(discs[3], Disc(89, 73)); // 90 degrees: right of the centre
    EXPECT_EQ(discs[6], Disc(55, 39)); // 180 degrees: above it
    // No neurons means no angle step to work out; the 8 inputs and 8 outputs are still drawn.
    view.SetNumNeurons(0);
    EXPECT_EQ(Discs().size(), 16u);
}

TEST_F(View, without_a_network_draws_only_its_face) {
    Fl_NeuralButton bare(0, 0, 102, 102, "");
    DrawRecorder rec;
    rec.draw(bare);
    EXPECT_TRUE(rec.only("pie").empty());
    EXPECT_TRUE(rec.only("line").empty());
}

TEST_F(View, connection_ends_outside_the_network_read_as_zero) {
    view.AddConnection(40, 3);
    view.AddConnection(-7, 30);
    DrawRecorder rec;
    rec.draw(view);
    EXPECT_EQ(rec.only("line").size(), 2u);
}

TEST(ViewDeath, unequal_input_and_output_counts_stop_the_next_redraw) {
    neural_net net;
    Fl_NeuralButton view(4, 22, 102, 102, "");
    view.SetNeuron(&net);
    // The setter accepts counts that differ, so two counts can be changed one after the other; the
    // assertion waits for the draw and needs a build without NDEBUG.
    view.SetNumOutputs(7);
    DrawRecorder rec;
    EXPECT_DEATH(rec.draw(view),
                 "Fl_NeuralButton::draw\\(\\): Assertion `m_NumInputs==m_NumOutputs' failed");
}

TEST(ViewToggle, a_click_flips_its_value_and_fires_the_callback) {
    Fl_Window win(0, 0, 120, 120);
    // Made while the window is the open group, so it becomes the window's child and gets its
    // clicks.
    Fl_NeuralButton view(4, 4, 102, 102, "");
    int fired = 0;
    view.callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &fired);
    win.end();
    win.show();
    fl_events::Settle();
    view.value(1);
    fl_events::Click(&win, 50, 50);
    EXPECT_EQ(view.value(), 0);
    EXPECT_EQ(fired, 1);
    fl_events::Click(&win, 50, 50);
    EXPECT_EQ(view.value(), 1);
    EXPECT_EQ(fired, 2);
    win.hide();
}

} // namespace
