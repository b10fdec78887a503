// The LV2 editor's network view, painted client-side: its pixels on a real window against what
// the values say and against the module's view drawn beside it, at 100 % and 200 %; one image a
// frame where memory is shared, the module's view's own calls where it is not; the face lit
// when selected; the ran-out mark left whole by a frame; no allocation in draw; and the editor's
// frames, at most 60 a second and none without a change, behind a fake clock.
// Before FLTK's headers, which bring X11's macros.
#include <gtest/gtest.h>

#include "dendrel/view/Fl_NeuralButton.h"
#include "dendrel/view/RanOutMark.h"
#include "engine/neural_net.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"
#include "lv2/ui/NeuralImageView.h"
#include "lv2/ui/dendrelUI.h"
#include "lv2/ui/dendrelUIPanel.h"
#include "tests/lv2/Lv2TestHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DrawRecorder.h"
#include "tests/support/FlEvents.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// A network from a fixed genome, with values spread over the whole range.
void Grow(neural_net& net, unsigned seed) {
    std::mt19937 random(seed);
    unsigned char genome[net_shape::GenomeBytes];
    for (unsigned char& g : genome)
        g = static_cast<unsigned char>(random());
    net.build(genome);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (neuron& cell : net.neurons)
        cell.output = value(random);
    for (float& input : net.inputs)
        input = value(random);
    net.update_outputs();
}

uint32_t Rgb(Fl_Color c) {
    uchar r, g, b;
    Fl::get_color(c, r, g, b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

uint32_t Green(float v) {
    return uint32_t(Fl_NeuralButton::Shade(v)) << 8;
}

// The window's pixels, as the X server holds them, 0xRRGGBB, row by row; what FLTK has still to
// draw is not drawn first.
std::vector<uint32_t> ReadWindow(Fl_Window* window, int x, int y, int w, int h) {
    window->make_current();
    std::unique_ptr<uchar[]> rgb(fl_read_image(nullptr, x, y, w, h));
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

// Where the module's view puts neuron i's disc in a view of side s (its own geometry).
void NeuronCentre(int i, int s, int& x, int& y) {
    const double theta = i * (360 / net_shape::NumNeurons) * 0.017453292519943295;
    x = int(s / 2 + (s / 3) * std::sin(theta));
    y = int(s / 2 + (s / 3) * std::cos(theta));
}

void ColumnCentre(int k, int side, int s, int& x, int& y) {
    const int r = s / 3, spacing = s / 8;
    x = s / 2 + side * (r + spacing);
    y = s / 2 - (spacing * 8) / 2 + int(spacing * (k + 0.5));
}

struct Size {
    int side;
    int neuron;
    bool selected;
    // false: as on a server that shares no memory, where the view draws with the toolkit.
    bool shared = true;
};

// Sharing forbidden for as long as it lives.
struct NoSharing {
    NoSharing() { ImageBuffer::AllowSharing(false); }
    ~NoSharing() { ImageBuffer::AllowSharing(true); }
};

class ViewPixels : public testing::TestWithParam<Size> {};

// The module's view and the new one side by side on one window, the same network in each.
TEST_P(ViewPixels, ShowTheValuesAsTheModulesViewDoes) {
    const Size size = GetParam();
    const int s = size.side;
    neural_net net;
    Grow(net, 7);
    ImageBuffer::AllowSharing(size.shared);

    Fl_Window window(2 * s + 10, s, "views");
    auto* old = new Fl_NeuralButton(0, 0, s, s, "");
    old->SetNeuronSize(size.neuron);
    old->SetNumNeurons(net_shape::NumNeurons);
    old->SetNumInputs(net_shape::NumInputs);
    old->SetNumOutputs(net_shape::NumOutputs);
    old->SetNeuron(&net);
    for_each_connection(net, [old](int from, int to) { old->AddConnection(from, to); });
    auto* view = new NeuralImageView(s + 10, 0, s, s);
    view->SetNeuronSize(size.neuron);
    view->SetNetwork(&net);
    old->value(size.selected);
    view->value(size.selected);
    ImageBuffer::AllowSharing(true);
    EXPECT_EQ(view->Image(), size.shared);
    window.end();
    window.position(0, 0);
    window.show();
    fl_events::Settle();
    const std::vector<uint32_t> before = ReadWindow(&window, 0, 0, s, s);
    const std::vector<uint32_t> after = ReadWindow(&window, s + 10, 0, s, s);
    auto at = [s](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y * s + x)]; };

    // The values: every disc's centre in its value's green, the face in the button's colour.
    const uint32_t face = Rgb(size.selected ? fl_color_cube(3, 6, 0) : FL_DARK_GREEN);
    EXPECT_EQ(at(after, 0, 0), face);
    EXPECT_EQ(at(after, s - 1, s - 1), face);
    int x, y;
    for (int i = 0; i < net_shape::NumNeurons; i++) {
        NeuronCentre(i, s, x, y);
        EXPECT_EQ(at(after, x, y), Green(net.get_neuron_output(i))) << "neuron " << i;
        if (size.shared) {
            EXPECT_EQ(view->PixelAt(x, y), Green(net.get_neuron_output(i))) << "neuron " << i;
        }
    }
    for (int k = 0; k < net_shape::NumInputs; k++) {
        ColumnCentre(k, -1, s, x, y);
        EXPECT_EQ(at(after, x, y), Green(net.inputs[k])) << "input " << k;
        ColumnCentre(k, +1, s, x, y);
        EXPECT_EQ(at(after, x, y), Green(net.get_output(k))) << "output " << k;
    }

    // The picture: the module's view's pixels, but for a few on the edges of discs and where
    // lines cross.
    int differ = 0, drawn = 0;
    for (size_t i = 0; i < before.size(); i++) {
        differ += before[i] != after[i];
        drawn += before[i] != face;
    }
    EXPECT_GT(drawn, s * s / 20) << "the module's view drew its network";
    EXPECT_LE(differ, drawn / 25) << differ << " of " << drawn << " drawn pixels differ";
    window.hide();
}

INSTANTIATE_TEST_SUITE_P(View, ViewPixels,
                         testing::Values(Size{160, 10, false}, Size{160, 10, true},
                                         Size{320, 20, false}, Size{320, 20, true},
                                         Size{83, 5, false}, Size{160, 10, false, false},
                                         Size{320, 20, true, false}),
                         [](const testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.side) +
                                    (info.param.selected ? "_selected" : "") +
                                    (info.param.shared ? "" : "_drawn");
                         });

// Without memory to share, the view makes the module's view's calls, the mark drawn over them;
// with it, none: the picture goes out as an image.
TEST(ViewWithoutSharedMemory, DrawsAsTheModulesViewDoes) {
    neural_net net;
    Grow(net, 11);
    Fl_NeuralButton old(0, 0, 200, 200, "");
    old.SetNeuronSize(12);
    old.SetNumNeurons(net_shape::NumNeurons);
    old.SetNumInputs(net_shape::NumInputs);
    old.SetNumOutputs(net_shape::NumOutputs);
    old.SetNeuron(&net);
    for_each_connection(net, [&old](int from, int to) { old.AddConnection(from, to); });
    DrawRecorder recorder;
    const std::vector<DrawCall> expected = recorder.draw(old);
    ASSERT_FALSE(recorder.only("line").empty());
    ASSERT_EQ(recorder.only("pie").size(),
              size_t(net_shape::NumNeurons + net_shape::NumInputs + net_shape::NumOutputs));

    std::unique_ptr<NeuralImageView> view;
    {
        NoSharing forbidden;
        view = std::make_unique<NeuralImageView>(0, 0, 200, 200);
    }
    view->SetNeuronSize(12);
    view->SetNetwork(&net);
    ASSERT_FALSE(view->Image());
    EXPECT_EQ(recorder.draw(*view), expected) << recorder.str();
    // A frame of new values draws it all again, in the new shades.
    net.neurons[0].output = -net.neurons[0].output;
    net.update_outputs();
    const std::vector<DrawCall> moved = recorder.draw(old);
    EXPECT_EQ(recorder.draw(*view, FL_DAMAGE_USER1), moved) << recorder.str();
    // The mark, drawn last, so that a frame never leaves it covered.
    DrawRecorder markRecorder;
    std::vector<DrawCall> marked = moved;
    const std::vector<DrawCall>& mark =
        markRecorder.record([] { RanOutMark::Draw(0, 0, 200, 16); });
    marked.insert(marked.end(), mark.begin(), mark.end());
    view->SetMark(16);
    EXPECT_EQ(recorder.draw(*view, FL_DAMAGE_USER1), marked) << recorder.str();

    Fl_Window window(200, 200, "shared");
    auto* shared = new NeuralImageView(0, 0, 200, 200);
    shared->SetNetwork(&net);
    window.end();
    window.show();
    fl_events::Settle();
    ASSERT_TRUE(shared->Image()) << "the test's X server offers shared memory";
    // One request: the image.
    window.make_current();
    const unsigned long before = XNextRequest(fl_display);
    shared->draw();
    EXPECT_EQ(XNextRequest(fl_display) - before, 1u);
    window.hide();
}

struct Recorder : dendrelUIPanel::Listener {
    void Selected(int) override {}
    void MutationChanged(int) override {}
    void BreedPressed() override {}
    void RandomisePressed() override {}
    void UndoPressed() override {}
    void RedoPressed() override {}
};

std::vector<NeuralImageView*> ViewsOf(Fl_Window* panel) {
    std::vector<NeuralImageView*> views;
    for (int k = 0; k < panel->children(); k++)
        if (auto* v = dynamic_cast<NeuralImageView*>(panel->child(k)))
            views.push_back(v);
    return views;
}

class ShownPanel : public testing::TestWithParam<double> {
protected:
    void SetUp() override {
        panel = std::make_unique<dendrelUIPanel>(&listener, GetParam());
        for (int n = 0; n < 4; n++) {
            Grow(nets[n], unsigned(n + 1));
            panel->ShowNetwork(n, &nets[n]);
        }
        panel->position(0, 0);
        panel->show();
        fl_events::Settle();
        views = ViewsOf(panel.get());
        ASSERT_EQ(views.size(), 4u);
    }
    void TearDown() override { panel->hide(); }
    void Move(int frame) {
        for (int n = 0; n < 4; n++) {
            for (int i = 0; i < net_shape::NumNeurons; i++)
                nets[n].neurons[i].output = float(std::sin(frame * 0.3 + i + n));
            for (int k = 0; k < net_shape::NumInputs; k++)
                nets[n].inputs[k] = float(std::cos(frame * 0.2 + k));
            nets[n].update_outputs();
        }
    }

    Recorder listener;
    neural_net nets[4];
    std::unique_ptr<dendrelUIPanel> panel;
    std::vector<NeuralImageView*> views;
};

TEST_P(ShownPanel, FramesOfNewValuesShowThemAndLeaveTheMarkWhole) {
    panel->ShowRanOut(0b0010);
    fl_events::Settle();
    NeuralImageView* view = views[1];
    const int mark = std::max(6, 16 * view->w() / 160);
    const int mx = view->x() + view->w() - mark - 2, my = view->y() + 2;
    const uint32_t amber = 0xffb000;
    for (int frame = 1; frame <= 3; frame++) {
        Move(frame);
        // Only the view draws, the whole of it; the panel's mark is not drawn again.
        panel->make_current();
        fl_push_no_clip();
        view->draw();
        fl_pop_clip();
        view->clear_damage();
        const std::vector<uint32_t> square = ReadWindow(panel.get(), mx, my, mark, mark);
        EXPECT_EQ(square[0], amber) << "frame " << frame;
        EXPECT_EQ(square[square.size() - 1], amber) << "frame " << frame;
        // Everything else shows the new values.
        int x, y;
        NeuronCentre(3, view->w(), x, y);
        const std::vector<uint32_t> centre =
            ReadWindow(panel.get(), view->x() + x, view->y() + y, 1, 1);
        EXPECT_EQ(centre[0], Green(nets[1].get_neuron_output(3))) << "frame " << frame;
    }
    panel->ShowRanOut(0);
    fl_events::Settle();
    const std::vector<uint32_t> square = ReadWindow(panel.get(), mx, my, mark, mark);
    for (uint32_t p : square)
        EXPECT_NE(p, amber);
}

TEST_P(ShownPanel, TheSelectedViewIsLit) {
    panel->SetCurrent(2);
    fl_events::Settle();
    const uint32_t lit = Rgb(fl_color_cube(3, 6, 0)), face = Rgb(FL_DARK_GREEN);
    for (int n = 0; n < 4; n++) {
        const std::vector<uint32_t> corner =
            ReadWindow(panel.get(), views[n]->x() + 1, views[n]->y() + views[n]->h() - 2, 1, 1);
        EXPECT_EQ(corner[0], n == 2 ? lit : face) << "view " << n;
    }
}

TEST_P(ShownPanel, DrawingAViewAllocatesNothing) {
    panel->make_current();
    for (NeuralImageView* view : views)
        view->draw();
    long count = 0;
    for (int frame = 0; frame < 30; frame++) {
        Move(frame);
        // A frame of values, as the editor asks for one (FLTK's damage region allocates).
        for (NeuralImageView* view : views)
            view->ValuesChanged();
        panel->make_current();
        count += allocation_counter::During([&] {
            for (NeuralImageView* view : views)
                view->draw();
        });
        for (NeuralImageView* view : views)
            view->clear_damage();
    }
    EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Panel, ShownPanel, testing::Values(1.0, 2.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return info.param == 1.0 ? std::string("at100") : "at200";
                         });

// The editor's frames behind a clock of the test's.
FrameCap::Clock::time_point fakeNow;
FrameCap::Clock::time_point FakeClock() {
    return fakeNow;
}

void Ignore(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

class EditorFrames : public testing::Test {
protected:
    void SetUp() override {
        fakeNow = FrameCap::Clock::time_point(std::chrono::seconds(1000));
        ui = std::make_unique<dendrelUI>(map.MapFeature(), Ignore, nullptr, 1.0, FakeClock);
        messages = std::make_unique<UiMessages>(map.MapFeature());
        messages->InitForge(&forge);
        std::mt19937 random(3);
        for (uint8_t& g : genomes)
            g = uint8_t(random());
        UiMessage patch;
        patch.kind = UiMessage::Patch;
        patch.genomes = genomes;
        patch.percent = 2;
        Send(patch);
        ui->Panel().show();
        fl_events::Settle();
        views = ViewsOf(&ui->Panel());
        ASSERT_EQ(views.size(), 4u);
        Frames();
    }
    void TearDown() override { ui->Panel().hide(); }
    void Send(const UiMessage& m) {
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        ASSERT_TRUE(messages->Write(&forge, m));
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
        ui->PortEvent(dendrel_lv2::NotifyPort, uint32_t(lv2_atom_total_size(atom)),
                      messages->EventTransfer(), atom);
    }
    void Values(int slot, float v) {
        for (int i = 0; i < dendrel_ui::SlotValues; i++)
            values[slot * dendrel_ui::SlotValues + i] = v;
        UiMessage m;
        m.kind = UiMessage::Activity;
        m.values = values;
        Send(m);
    }
    // Which views the last idle callbacks had draw (bit n for slot n); clears them.
    int Frames() {
        int drawn = 0;
        for (int n = 0; n < 4; n++)
            if (views[size_t(n)]->damage() & FL_DAMAGE_USER1)
                drawn |= 1 << n;
        Fl::check();
        for (NeuralImageView* view : views)
            view->clear_damage();
        return drawn;
    }
    void Wait(std::chrono::microseconds t) { fakeNow += t; }

    lv2test::UridMap map;
    std::unique_ptr<dendrelUI> ui;
    std::unique_ptr<UiMessages> messages;
    LV2_Atom_Forge forge;
    alignas(8) uint8_t buffer[dendrel_ui::NotifyBytes];
    uint8_t genomes[dendrel_ui::PatchGenomeBytes];
    float values[dendrel_ui::ActivityValues] = {};
    std::vector<NeuralImageView*> views;
};

TEST_F(EditorFrames, AtMostSixtyASecondHoweverOftenValuesCome) {
    int frames = 0;
    // New values every millisecond, the idle callback after each, for ten seconds.
    for (int ms = 0; ms < 10000; ms++) {
        Values(ms % 4, float(ms % 100) / 100.0f);
        ui->Idle();
        if (ms % 4 == 3)
            frames += Frames() != 0;
        Wait(std::chrono::microseconds(1000));
    }
    EXPECT_LE(frames, 601);
    EXPECT_GE(frames, 590);
}

TEST_F(EditorFrames, EveryValueAtSixtyASecondIsDrawn) {
    // Values at the plugin's 60 a second, the idle callback four times as often.
    int frames = 0;
    for (int n = 0; n < 600; n++) {
        Values(0, float(n % 50 + 1) / 51.0f);
        for (int i = 0; i < 4; i++) {
            ui->Idle();
            frames += (Frames() & 1) != 0;
            Wait(std::chrono::microseconds(16667 / 4));
        }
    }
    EXPECT_EQ(frames, 600);
}

TEST_F(EditorFrames, NoneWithoutANewValueAndOnlyTheSlotsThatChanged) {
    Values(2, 0.5f);
    Wait(std::chrono::milliseconds(20));
    ui->Idle();
    EXPECT_EQ(Frames(), 0b0100);
    for (int i = 0; i < 100; i++) {
        Values(2, 0.5f);
        Wait(std::chrono::milliseconds(20));
        ui->Idle();
        EXPECT_EQ(Frames(), 0) << "the same values again, message " << i;
    }
    Values(1, 0.25f);
    Values(3, 0.25f);
    Wait(std::chrono::milliseconds(20));
    ui->Idle();
    EXPECT_EQ(Frames(), 0b1010);
    // A value that arrived too soon after a frame is drawn at the next one, with no new message.
    Values(0, 0.75f);
    ui->Idle();
    EXPECT_EQ(Frames(), 0);
    Wait(std::chrono::milliseconds(20));
    ui->Idle();
    EXPECT_EQ(Frames(), 0b0001);
}

} // namespace
