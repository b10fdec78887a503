// The editor's panel under real FLTK events: views select as radio buttons, "@" and "E" report
// their presses, the slider's left half spans the useful 0 to 10 percent in whole steps with a
// readout, the host's echo does not fight a drag, keys 1 to 4 select.
#include "lv2/ui/dendrelUIPanel.h"
#include "tests/support/FlEvents.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

namespace {

// Keeps each call as text in the order it came, so one comparison of the whole list also catches a
// call too many or in the wrong order.
struct Recorder : dendrelUIPanel::Listener {
    std::vector<std::string> said;
    void Selected(int slot) override { said.push_back("select " + std::to_string(slot)); }
    void MutationChanged(int percent) override {
        said.push_back("mutation " + std::to_string(percent));
    }
    void BreedPressed() override { said.push_back("breed"); }
    void RandomisePressed() override { said.push_back("randomise"); }
    void UndoPressed() override { said.push_back("undo"); }
    void RedoPressed() override { said.push_back("redo"); }
};

struct Panel : testing::Test {
    void SetUp() override {
        // The panel keeps reporting to recorder, so TearDown deletes it while the fixture's
        // members are still alive.
        panel = new dendrelUIPanel(&recorder);
        panel->position(0, 0);
        panel->show();
        fl_events::Settle();
        // Each child goes to the first cast that matches, so a class derived from another in this
        // chain has to be tried before its base. The vectors follow the order of the children,
        // which makes views[n] slot n; of several sliders or boxes the last would be kept.
        for (int k = 0; k < panel->children(); k++)
            if (auto* v = dynamic_cast<NeuralImageView*>(panel->child(k)))
                views.push_back(v);
            else if (auto* s = dynamic_cast<Fl_Slider*>(panel->child(k)))
                slider = s;
            else if (auto* b = dynamic_cast<Fl_Button*>(panel->child(k)))
                buttons.push_back(b);
            else if (auto* box = dynamic_cast<Fl_Box*>(panel->child(k)))
                readout = box;
    }
    void TearDown() override {
        panel->hide();
        delete panel;
    }
    void ClickOn(Fl_Widget* w) {
        // FLTK gives a widget's position relative to its window, so the centre needs no further
        // offset.
        fl_events::Click(panel, w->x() + w->w() / 2, w->y() + w->h() / 2);
        fl_events::Settle();
    }
    // Lists every view that is on, not just the first, so comparing with {n} also proves that the
    // others are off.
    std::vector<int> On() {
        std::vector<int> on;
        for (size_t n = 0; n < views.size(); n++)
            if (views[n]->value())
                on.push_back(int(n));
        return on;
    }
    void Key(int key) {
        // FLTK handlers read the key from these globals, so they are filled in before the event is
        // sent. State 0 means no modifier is held, and the event carries no text, so the panel has
        // to go by the keysym.
        Fl::e_keysym = key;
        Fl::e_state = 0;
        Fl::e_text = nullptr;
        Fl::e_length = 0;
        Fl::handle(FL_KEYBOARD, panel);
    }
    // Maps 0 to 1 onto the slider's pixels; w - 1 makes 1.0 the last pixel inside it instead of
    // the first one beyond.
    int SliderX(double position) { return slider->x() + int(position * (slider->w() - 1)); }

    Recorder recorder;
    dendrelUIPanel* panel = nullptr;
    std::vector<NeuralImageView*> views;
    std::vector<Fl_Button*> buttons;
    Fl_Slider* slider = nullptr;
    Fl_Box* readout = nullptr;
};

TEST_F(Panel, HoldsFourViewsTheSliderItsReadoutAndTheTwoButtonsWithReadableLabels) {
    // These are assertions because the lines after them index the vectors and follow the pointers.
    ASSERT_EQ(views.size(), 4u);
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(readout, nullptr);
    EXPECT_STREQ(slider->label(), "M");
    // FLTK's spelling of a plain "@".
    EXPECT_STREQ(buttons[0]->label(), "@@");
    EXPECT_STREQ(buttons[1]->label(), "E");
    for (Fl_Button* b : buttons) {
        EXPECT_GE(b->labelsize(), 16);
        EXPECT_EQ(b->labelcolor(), FL_WHITE);
    }
    for (NeuralImageView* v : views)
        EXPECT_EQ(v->w(), 160);
    // What a panel shows before any input or host value: slot 0 and 2 percent.
    EXPECT_EQ(On(), std::vector<int>{0});
    EXPECT_STREQ(readout->label(), "2 %");
}

TEST_F(Panel, ViewsSelectAsRadioButtonsAndReportTheirSlot) {
    ClickOn(views[2]);
    EXPECT_EQ(On(), std::vector<int>{2});
    ClickOn(views[2]);
    EXPECT_EQ(On(), std::vector<int>{2}) << "a click on the selected view keeps it on";
    ClickOn(views[3]);
    EXPECT_EQ(On(), std::vector<int>{3});
    // The second click on views[2] changes nothing on screen but is still reported, hence "select
    // 2" twice.
    EXPECT_EQ(recorder.said, (std::vector<std::string>{"select 2", "select 2", "select 3"}));
}

TEST_F(Panel, BreedAndRandomiseReportTheirPresses) {
    ClickOn(buttons[0]);
    ClickOn(buttons[1]);
    EXPECT_EQ(recorder.said, (std::vector<std::string>{"breed", "randomise"}));
}

TEST_F(Panel, SliderSpendsItsLeftHalfOnZeroToTenPercentInWholeSteps) {
    EXPECT_DOUBLE_EQ(dendrelUIPanel::PositionOf(10), 0.5);
    EXPECT_DOUBLE_EQ(dendrelUIPanel::PositionOf(0), 0.0);
    EXPECT_DOUBLE_EQ(dendrelUIPanel::PositionOf(100), 1.0);
    // Every whole percent has to survive the trip to a position and back, or showing a value from
    // the host would alter it. For instance 10 becomes 0.5 and must return as 10, not 9.
    for (int p = 0; p <= 100; p++) {
        EXPECT_EQ(dendrelUIPanel::PercentAt(dendrelUIPanel::PositionOf(p)), p);
        if (p > 0) {
            EXPECT_GT(dendrelUIPanel::PositionOf(p), dendrelUIPanel::PositionOf(p - 1));
        }
    }
    // At least 7 pixels a percent where breeding is useful.
    EXPECT_GE((slider->w() * dendrelUIPanel::PositionOf(1)), 7.0);

    const int y = slider->y() + slider->h() / 2;
    // On a left half of even steps, 10 percent at 0.5 makes 0.05 a percent, so the last drag to
    // 0.45 means 9. SliderX cuts to a whole pixel, which can fall just short of that, so the
    // result has to be rounded to the nearest percent.
    fl_events::Press(panel, SliderX(0.02), y);
    fl_events::Drag(panel, SliderX(0.25), y);
    fl_events::Drag(panel, SliderX(0.45), y);
    // The host's echo of an older value arrives while the slider is held: it is not shown.
    panel->SetPercent(3);
    fl_events::Release(panel, SliderX(0.45), y);
    fl_events::Settle();
    ASSERT_FALSE(recorder.said.empty());
    // Only the last report is fixed; how many come before it is left open. Percent() must be 9
    // too, so the echoed 3 may not linger as the panel's value after the release.
    EXPECT_EQ(recorder.said.back(), "mutation 9");
    EXPECT_EQ(panel->Percent(), 9);
    EXPECT_STREQ(readout->label(), "9 %");
    // rfind with position 0 matches only at the start, so this checks the prefix: a drag reports
    // nothing but mutation changes.
    for (const std::string& s : recorder.said)
        EXPECT_EQ(s.rfind("mutation ", 0), 0u) << s;

    // With the slider released, the host's value is taken again, in readout and slider alike.
    panel->SetPercent(40);
    EXPECT_STREQ(readout->label(), "40 %");
    EXPECT_DOUBLE_EQ(slider->value(), dendrelUIPanel::PositionOf(40));
}

TEST_F(Panel, KeysOneToFourSelectASlot) {
    // The keys count from 1 and the slots from 0, so '4' is slot 3. A key both moves the selection
    // and reports it, as a click does.
    Key('4');
    EXPECT_EQ(On(), std::vector<int>{3});
    Key('1');
    EXPECT_EQ(On(), std::vector<int>{0});
    EXPECT_EQ(recorder.said, (std::vector<std::string>{"select 3", "select 0"}));
}

} // namespace

namespace {

// The colour on screen at x, y of the panel, as 0xRRGGBB.
unsigned long PixelAt(Fl_Window* w, int x, int y) {
    // Reads from the X server, so it sees what has really been drawn; call Settle first or it
    // returns the picture from before the change. A failed read gives 0, black, which compares as
    // not amber.
    XImage* image = XGetImage(fl_display, fl_xid(w), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Drops anything above the 24 colour bits, such as padding or alpha, which would spoil the
    // comparison.
    return p & 0xffffff;
}

TEST_F(Panel, ASlotTakenAfterTheTriesRanOutIsMarkedInItsViewsCornerUntilCleared) {
    ASSERT_EQ(views.size(), 4u);
    // In a view 160 wide the mark is 16 pixels square and ends 2 short of the right edge, covering
    // x 142 to 157 from y 2 down. The sample at x 144, y 3 lies just inside it.
    auto corner = [&](int n) {
        return PixelAt(panel, views[size_t(n)]->x() + views[size_t(n)]->w() - 16,
                       views[size_t(n)]->y() + 3);
    };
    const unsigned long Amber = 0xffb000;
    // No corner is amber beforehand, so amber found later can only be the mark.
    for (int n = 0; n < 4; n++)
        EXPECT_NE(corner(n), Amber) << n;
    // Bits 0 and 2, so views 0 and 2 are marked while 1 and 3 must stay as they were.
    panel->ShowRanOut(0b0101);
    fl_events::Settle();
    EXPECT_EQ(corner(0), Amber);
    EXPECT_NE(corner(1), Amber);
    EXPECT_EQ(corner(2), Amber);
    EXPECT_NE(corner(3), Amber);
    EXPECT_TRUE(panel->RanOutShown(2));
    // The live values redraw the views 60 times a second: the marks stay on top.
    panel->RedrawViews();
    // The redraw is only requested above; it has to be carried out before the pixel says anything
    // about the mark.
    fl_events::Settle();
    EXPECT_EQ(corner(0), Amber);
    // Clearing has to repaint the view beneath as well, or the old amber would stay on screen.
    panel->ShowRanOut(0);
    fl_events::Settle();
    for (int n = 0; n < 4; n++)
        EXPECT_NE(corner(n), Amber) << n;
}

} // namespace
