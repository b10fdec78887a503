// The editor in a host of our own on suil, as DAWs embed it: it shows the running networks,
// clicks act on the plugin, 50 openings and closings leave nothing behind, two editors of two
// instances work side by side, and a host that destroys its window first does not crash it.
// Before Xlib, whose macros (None, Bool) would break gtest's and the panel's headers.
#include <gtest/gtest.h>

#include "lv2/ui/dendrelUIPanel.h"

#include "SuilUiHost.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <malloc.h>

#include <set>
#include <sstream>

using namespace lv2test;

namespace {

int saved_slot(Instance& plugin) {
    std::istringstream s(plugin.SavedText());
    int version = 0, slot = -1;
    s >> version >> slot;
    return slot;
}

// The centre of view n (0..3) in the editor's window, which sits at the parent's origin.
int view_x(int n) {
    return 4 + (n % 2) * 164 + 80;
}
int view_y(int n) {
    return 4 + (n / 2) * 164 + 80;
}

// The editor's window lives on FLTK's own display connection, so the X server may answer this
// connection's query before it has carried out the editor's last requests: ask again until then.
int children_once_settled(SuilUiHost& ui, int expected) {
    ui.SettleUntil([&] { return ui.Children() == expected; });
    return ui.Children();
}

int host_x_errors = 0;
int count_error(Display*, XErrorEvent*) {
    host_x_errors++;
    return 0;
}

class UiHostTest : public ::testing::Test {
protected:
    // As a toolkit does at its start, before any editor opens; Xlib keeps one handler for the
    // whole process.
    static void SetUpTestSuite() { XSetErrorHandler(count_error); }
    void SetUp() override {
        ASSERT_NE(world.Plugin(), nullptr);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        host_x_errors = 0;
    }
    void TearDown() override {
        if (display)
            XCloseDisplay(display);
    }

    // Distinct colours inside view n of the editor in parent.
    int Colours(const SuilUiHost& ui, int n) {
        XImage* image = XGetImage(display, ui.Parent(), view_x(n) - 78, view_y(n) - 78, 156, 156,
                                  AllPlanes, ZPixmap);
        if (!image)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return int(colours.size());
    }

    World world;
    Display* display = nullptr;
};

TEST_F(UiHostTest, EditorShowsTheNetworksAndAClickOnView3SelectsSlot3) {
    Instance plugin(world);
    // Some blocks before the editor opens: it must ask for what it missed.
    for (int k = 0; k < 10; k++)
        plugin.RunFrames(256);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    EXPECT_EQ(ui.Width(), dendrelUIPanel::Width);
    EXPECT_EQ(ui.Height(), dendrelUIPanel::Height);
    EXPECT_EQ(children_once_settled(ui, 1), 1);
    for (int n = 0; n < 4; n++)
        EXPECT_TRUE(ui.SettleUntil([&] { return Colours(ui, n) > 8; }))
            << "view " << n + 1 << " shows no network";

    ui.Click(view_x(2), view_y(2));
    EXPECT_TRUE(ui.SettleUntil([&] { return saved_slot(plugin) == 2; })) << saved_slot(plugin);
    EXPECT_EQ(plugin.Control("slot"), 3.0f) << "the host's slot control follows the click";
    EXPECT_EQ(host_x_errors, 0);
}

// Distinct colours in a square of the parent window.
int colours_at(Display* display, Window window, int x, int y, int size) {
    XImage* image =
        XGetImage(display, window, x, y, unsigned(size), unsigned(size), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    std::set<unsigned long> seen;
    for (int row = 0; row < image->height; row++)
        for (int col = 0; col < image->width; col++)
            seen.insert(XGetPixel(image, col, row));
    XDestroyImage(image);
    return int(seen.size());
}

// At the host's 200 % the editor opens twice as large with every view drawn at its place, and
// when the host's window changes shape the views fill it, still square.
TEST_F(UiHostTest, TheEditorOpensAtTheHostsScaleAndFillsTheWindowItIsGiven) {
    Instance plugin(world);
    {
        SuilUiHost ui(world, plugin, display, 20, 20, 2.0f);
        ASSERT_TRUE(ui.Open());
        EXPECT_EQ(ui.Width(), 2 * dendrelUIPanel::Width);
        EXPECT_EQ(ui.Height(), 2 * dendrelUIPanel::Height);
        ui.Settle(300);
        for (int n = 0; n < 4; n++)
            EXPECT_GT(
                colours_at(display, ui.Parent(), 2 * view_x(n) - 100, 2 * view_y(n) - 100, 200), 8)
                << "view " << n + 1 << " at 200 %";
    }
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ui.Settle();
    // Wider than tall: the views take the height, centred, with black beside them; a view is as
    // wide as it is tall. Measured along a row and a column through view 1.
    ui.ResizeEditor(900, 500);
    ui.Settle(300);
    // From the first pixel that is not black to the last, or only to the last before black again.
    auto extent = [&](int x, int y, int w, int h, bool run) {
        std::pair<int, int> found{-1, -1};
        XImage* image =
            XGetImage(display, ui.Parent(), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return found;
        for (int i = 0; i < std::max(w, h); i++) {
            const bool lit =
                XGetPixel(image, w > 1 ? i : 0, h > 1 ? i : 0) != BlackPixel(display, 0);
            if (lit && found.first < 0)
                found.first = i;
            if (lit && (!run || found.second == i - 1 || found.second < 0))
                found.second = i;
        }
        XDestroyImage(image);
        return found;
    };
    // Two views of about 220 pixels, in the middle of 900.
    const auto across = extent(0, 100, 900, 1, false);
    EXPECT_NEAR(across.first, 225, 8);
    EXPECT_NEAR(across.second, 675, 8);
    // View 1 down its face's left edge, clear of its discs: as tall as it is wide.
    const auto down = extent(across.first + 1, 0, 1, 400, true);
    EXPECT_NEAR(down.second - down.first, (across.second - across.first) / 2, 4);
}

// A right click belongs to the host (a context menu): it selects nothing and records no step.
TEST_F(UiHostTest, OnlyTheLeftButtonSelectsASlot) {
    Instance plugin(world);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ui.Settle();
    const int before = saved_slot(plugin);
    const int other = (before + 2) % 4;
    for (unsigned button : {2u, 3u}) {
        ui.Click(view_x(other), view_y(other), button);
        ui.Settle();
        EXPECT_EQ(saved_slot(plugin), before) << "button " << button;
    }
    ui.Click(view_x(other), view_y(other), 1);
    ui.Settle();
    EXPECT_EQ(saved_slot(plugin), other);
}

// A host that does not run the plugin while stopped, as qtractor: the editor shows no networks
// it does not have, keeps asking, and shows the plugin's own once it runs.
TEST_F(UiHostTest, UntilTheStateArrivesTheEditorWaitsAndAsksAgain) {
    Instance plugin(world);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    auto colours = [&] {
        // Inside view 4, clear of the waiting text.
        XImage* image = XGetImage(display, ui.Parent(), 190, 190, 120, 120, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        std::set<unsigned long> seen;
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                seen.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return int(seen.size());
    };
    ui.IdleOnly(800);
    EXPECT_GE(ui.Messages(), 3) << "asked once and never again";
    EXPECT_EQ(colours(), 1) << "a network drawn before the plugin sent one";
    ui.Settle();
    EXPECT_GT(colours(), 8) << "the plugin's network never arrived";
    const int asked = ui.Messages();
    ui.Settle(600);
    EXPECT_EQ(ui.Messages(), asked) << "still asking after the state arrived";
}

TEST_F(UiHostTest, FiftyOpeningsAndClosingsLeaveNoWindowAndNoMemoryBehind) {
    Instance plugin(world);
    size_t heapAfterWarmUp = 0;
    for (int round = 0; round < 50; round++) {
        SuilUiHost ui(world, plugin, display, 20, 20);
        ASSERT_TRUE(ui.Open()) << "round " << round;
        for (int k = 0; k < 4; k++)
            ui.Cycle();
        EXPECT_EQ(children_once_settled(ui, 1), 1) << "round " << round;
        ui.Close();
        EXPECT_EQ(children_once_settled(ui, 0), 0)
            << "the editor's window outlived it in round " << round;
        if (round == 4)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    // The sanitizer build's allocator keeps its own books; LeakSanitizer checks it at exit.
    if (heapAfterWarmUp > 0) {
        const long grown = long(mallinfo2().uordblks) - long(heapAfterWarmUp);
        EXPECT_LT(grown, 64 * 1024) << "the heap grew by " << grown << " bytes in 45 rounds";
    }
    EXPECT_EQ(host_x_errors, 0);
}

TEST_F(UiHostTest, TwoEditorsOfTwoInstancesWorkSideBySide) {
    Instance a(world), b(world);
    SuilUiHost uiA(world, a, display, 0, 0);
    SuilUiHost uiB(world, b, display, 420, 0);
    ASSERT_TRUE(uiA.Open());
    ASSERT_TRUE(uiB.Open());
    // Both editors run while waiting, as one host runs both.
    auto until = [&](auto done) {
        return deadline::Until(done, deadline::Generous, [&] {
            uiA.Settle(5);
            uiB.Settle(5);
        });
    };
    EXPECT_TRUE(until([&] { return uiA.Showing() && uiB.Showing(); }));
    // An editor takes no clicks until its plugin's state has come, which for either may be
    // later than its window shows: clicked again until each has its slot.
    EXPECT_TRUE(until([&] {
        const int slotA = saved_slot(a), slotB = saved_slot(b);
        if (slotA != 1)
            uiA.Click(view_x(1), view_y(1));
        if (slotB != 3)
            uiB.Click(view_x(3), view_y(3));
        return slotA == 1 && slotB == 3;
    })) << saved_slot(a)
        << " " << saved_slot(b);

    uiA.Close();
    uiB.Click(view_x(0), view_y(0));
    EXPECT_TRUE(until([&] { return saved_slot(b) == 0; }))
        << "the second editor stopped answering when the first closed";
    EXPECT_EQ(saved_slot(a), 1);
    EXPECT_EQ(host_x_errors, 0);
}

TEST_F(UiHostTest, HostThatDestroysItsWindowBeforeClosingTheEditorKeepsRunning) {
    Instance plugin(world);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ui.Settle(50);
    ui.DestroyParent();
    ui.Settle(50);
    ui.Close();
    // A new editor afterwards works as the first did.
    SuilUiHost again(world, plugin, display, 20, 20);
    ASSERT_TRUE(again.Open());
    ASSERT_TRUE(again.SettleUntil([&] { return again.Showing(); }));
    again.Click(view_x(3), view_y(3));
    EXPECT_TRUE(again.SettleUntil([&] { return saved_slot(plugin) == 3; })) << saved_slot(plugin);
    EXPECT_EQ(host_x_errors, 0) << "the editor's X errors reached the host's handler";
}

// Keys pressed and released through the X server, as a keyboard does: the modifiers held around
// the last key.
void Type(Display* display, std::initializer_list<KeySym> keys) {
    for (KeySym k : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, 0);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *k), False, 0);
    XSync(display, False);
}

TEST_F(UiHostTest, CtrlZUndoesARandomiseAndCtrlShiftZAndCtrlYRedoIt) {
    Instance plugin(world);
    plugin.RunFrames(256);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ASSERT_TRUE(ui.SettleUntil([&] { return ui.Showing(); }));
    const std::string before = plugin.SavedText();
    // "E", which also leaves the pointer, and with it the keyboard, over the editor.
    ui.Click(dendrelUIPanel::Width - 28, dendrelUIPanel::Height - 22);
    ASSERT_TRUE(ui.SettleUntil([&] { return plugin.SavedText() != before; }));
    const std::string randomised = plugin.SavedText();

    Type(display, {XK_Control_L, XK_z});
    EXPECT_TRUE(ui.SettleUntil([&] { return plugin.SavedText() == before; }));
    Type(display, {XK_Control_L, XK_Shift_L, XK_z});
    EXPECT_TRUE(ui.SettleUntil([&] { return plugin.SavedText() == randomised; }));
    Type(display, {XK_Control_L, XK_z});
    EXPECT_TRUE(ui.SettleUntil([&] { return plugin.SavedText() == before; }));
    Type(display, {XK_Control_L, XK_y});
    EXPECT_TRUE(ui.SettleUntil([&] { return plugin.SavedText() == randomised; }));
    EXPECT_EQ(host_x_errors, 0);
}

// The host's slot and mutation controls show what an undo or redo in the editor brought back,
// written through the editor's port writes, so that the host saves and automates what plays.
TEST_F(UiHostTest, CtrlZAndCtrlShiftZInTheEditorMoveTheHostsSlotAndMutationControls) {
    Instance plugin(world);
    plugin.RunFrames(256);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ui.Settle();
    ui.Click(view_x(2), view_y(2)); // slot 3: a step back to slot 1 at 2 %
    ui.Settle();
    ASSERT_EQ(plugin.Control("slot"), 3.0f);
    plugin.Control("mutation") = 9; // the host's own control
    ui.Settle();

    Type(display, {XK_Control_L, XK_z});
    ui.Settle();
    EXPECT_EQ(saved_slot(plugin), 0);
    EXPECT_EQ(plugin.Control("slot"), 1.0f);
    EXPECT_EQ(plugin.Control("mutation"), 2.0f);
    Type(display, {XK_Control_L, XK_Shift_L, XK_z});
    ui.Settle();
    EXPECT_EQ(saved_slot(plugin), 2);
    EXPECT_EQ(plugin.Control("slot"), 3.0f);
    EXPECT_EQ(plugin.Control("mutation"), 9.0f);
    // Nothing more to redo: the controls stay.
    Type(display, {XK_Control_L, XK_y});
    ui.Settle();
    EXPECT_EQ(plugin.Control("slot"), 3.0f);
    EXPECT_EQ(saved_slot(plugin), 2);
}

// Ctrl+Z held down: the answer to the first undo may come after the second has acted. The
// controls follow only the last answer, so a stale one never selects a slot again (which would
// record a step and drop the redo steps).
TEST_F(UiHostTest, UndosInQuickSuccessionLeaveTheRedoStepsAndTheLastSlotOnTheControl) {
    Instance plugin(world);
    plugin.RunFrames(256);
    SuilUiHost ui(world, plugin, display, 20, 20);
    ASSERT_TRUE(ui.Open());
    ui.Settle();
    for (int view : {1, 2, 3}) {
        ui.Click(view_x(view), view_y(view));
        ui.Settle();
    }
    ASSERT_EQ(saved_slot(plugin), 3);
    Type(display, {XK_Control_L, XK_z});
    Type(display, {XK_Control_L, XK_z});
    Type(display, {XK_Control_L, XK_z});
    ui.Settle();
    EXPECT_EQ(saved_slot(plugin), 0);
    EXPECT_EQ(plugin.Control("slot"), 1.0f);
    for (int expected : {1, 2, 3}) {
        Type(display, {XK_Control_L, XK_Shift_L, XK_z});
        ui.Settle();
        EXPECT_EQ(saved_slot(plugin), expected) << "a redo step was lost";
        EXPECT_EQ(plugin.Control("slot"), float(expected + 1));
    }
}

} // namespace
