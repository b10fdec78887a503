// One window with every widget of the kit: the nine knob types, LED buttons on and off in a few
// colours and the drag bars of each type, horizontal and vertical. Escape closes it.
#include "widgets/Fl_DragBar.h"
#include "widgets/Fl_Knob.h"
#include "widgets/Fl_LED_Button.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kMargin = 16;

void Heading(int y, const char* text) {
    Fl_Box* box = new Fl_Box(kMargin, y, kWidth - 2 * kMargin, 18, text);
    box->labelfont(FL_HELVETICA_BOLD);
    box->labelsize(13);
    // Without FL_ALIGN_INSIDE the text would be placed to the left of the box, in the window's
    // margin.
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

void Knobs(int y) {
    static const char* const names[] = {"0 linear\ndot", "1 log 1\ndot",  "2 log 2\ndot",
                                        "3 log 3\ndot",  "4 linear\nbar", "5 log 1\nbar",
                                        "6 log 2\nbar",  "7 log 3\nbar",  "8 plain\nbar"};
    // The step is (640 - 32 - 64) / 8 = 68, so the ninth knob ends at 16 + 8 * 68 + 64 = 624,
    // exactly at the right margin.
    const int size = 64, step = (kWidth - 2 * kMargin - size) / 8;
    for (int type = 0; type <= 8; ++type) {
        Fl_Knob* knob = new Fl_Knob(kMargin + type * step, y, size, size, names[type]);
        knob->type(type);
        knob->labelsize(11);
        knob->value(0.1 + 0.1 * type);
        // The split at 4 follows the cursor shape: types 0 to 3 have a dot, the others a bar.
        knob->color(type < 4 ? fl_rgb_color(150, 150, 160) : fl_rgb_color(90, 96, 110));
        knob->selection_color(type < 4 ? fl_rgb_color(255, 140, 0) : FL_WHITE);
        knob->cursor(type < 4 ? 30 : 40);
    }
}

void LEDs(int y) {
    static const struct {
        const char* name;
        Fl_Color colour;
    } leds[] = {{"red", FL_RED},
                {"green", fl_rgb_color(0, 230, 60)},
                {"yellow", fl_rgb_color(255, 210, 0)},
                {"blue", fl_rgb_color(40, 140, 255)}};
    const int width = (kWidth - 2 * kMargin) / 4;
    for (int i = 0; i < 4; ++i)
        for (int on = 1; on >= 0; --on) {
            Fl_LED_Button* led =
                new Fl_LED_Button(kMargin + i * width, y + (1 - on) * 26, width - 8, 24, nullptr);
            // The string is a temporary, so the button has to keep its own copy; label() would
            // store only the pointer.
            led->copy_label(on ? (std::string(leds[i].name) + " on").c_str()
                               : (std::string(leds[i].name) + " off").c_str());
            led->selection_color(leds[i].colour);
            led->value(on);
        }
}

// Types 2 and 3 move their parent group, so each sits in a group of its own.
Fl_DragBar* Bar(int x, int y, int w, int h, int type, const char* label) {
    Fl_Group* frame = nullptr;
    // A new group becomes the current one, so the bar constructed next is its child and finds it
    // through parent().
    if (type >= 2)
        frame = new Fl_Group(x, y, w, h);
    Fl_DragBar* bar = new Fl_DragBar(x, y, w, h, label);
    bar->type(type);
    bar->box(FL_THIN_UP_BOX);
    bar->labelsize(11);
    // Makes the enclosing group current again; otherwise later widgets would become children of
    // this frame and move with it.
    if (frame)
        frame->end();
    return bar;
}

void DragBars(int y) {
    static const char* const names[] = {"type 0: moves the window", "type 1: moves the window",
                                        "type 2: moves its group", "type 3: moves its group"};
    // Four rows 28 apart end at 3 * 28 + 20 = 104, the height of the vertical bars beside them.
    for (int type = 0; type < 4; ++type)
        Bar(kMargin, y + type * 28, 400, 20, type, names[type]);
    // Being higher than wide is what makes these bars vertical, and a vertical bar draws no label,
    // so the numbers go in boxes below.
    for (int type = 0; type < 4; ++type)
        Bar(kMargin + 430 + type * 44, y, 20, 104, type, nullptr);
    static const char* const columns[] = {"0", "1", "2", "3"};
    for (int type = 0; type < 4; ++type) {
        // Each box is 40 wide and starts 10 to the left of its 20-wide bar, which centres the
        // number under it.
        Fl_Box* box = new Fl_Box(kMargin + 420 + type * 44, y + 106, 40, 16, columns[type]);
        box->labelsize(11);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int height = 416;
    Fl_Double_Window* win = new Fl_Double_Window(kWidth, height, "widget gallery");
    Bar(0, 0, kWidth, 20, 1, "widget gallery")->align(FL_ALIGN_CENTER);
    Heading(30, "Knob: types 0 to 8");
    Knobs(54);
    Heading(160, "LED button: on and off");
    LEDs(182);
    Heading(242, "Drag bar: horizontal and vertical, types 0 to 3");
    DragBars(266);
    // Closes the window's child list, which has been open since its constructor.
    win->end();
    win->show(argc, argv);
    return Fl::run();
}
