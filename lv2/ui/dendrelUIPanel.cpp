/*
 * Builds its FLTK widgets once, in the constructor, and from then on only places, updates and
 * redraws them. Coordinates are written for scale 1, and Layout converts them whenever the
 * window's size changes. A click or slider move runs through a static callback to its member twin
 * and on to the Listener, while keys enter through handle and Shortcut. State from the owner comes
 * in through the Show and Set methods, which call no Listener method, so a rate or slot set from
 * outside is not reported back. The visibility of m_Waiting doubles as the flag that blocks the
 * shortcuts.
 */
#include "lv2/ui/dendrelUIPanel.h"

#include "dendrel/view/RanOutMark.h"
#include "dendrel/view/UndoKeys.h"
#include "engine/neural_net.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// The panel's widgets are its direct children, so window() is the panel itself. Inside a nested
// window this unchecked cast would be wrong.
template <class W> dendrelUIPanel* PanelOf(W* o) {
    return static_cast<dendrelUIPanel*>(o->window());
}

// Wraps a typed callback in the signature FLTK stores. W must be the type of the widget it is set
// on, since the cast is not checked.
template <class W, void (*cb)(W*, void*)> void Forward(Fl_Widget* o, void* v) {
    cb(static_cast<W*>(o), v);
}

const Fl_Color Face = FL_DARK_GREEN;
const Fl_Color Lit = fl_color_cube(3, 6, 0);

constexpr int Margin = 4;
constexpr int ViewSize = 160;
constexpr int NeuronSize = 10;
// 336: two views, three margins and four pixels more. The row then ends at 364 of the panel's 372.
constexpr int RowY = 2 * ViewSize + 3 * Margin + 4;
constexpr int RowH = 28;
constexpr int LabelSize = 16;
constexpr int ReadoutSize = 14;
constexpr int MarkPixels = 16;
// Below this position the slider covers 0..SplitPercent.
constexpr double Split = 0.5;
// Up to 10 each percent takes 0.05 of the slider's travel, above it 0.5 / 90, about 0.0056.
constexpr int SplitPercent = 10;
constexpr int MaxPercent = 100;
} // namespace

// Callback data for the views: each gets the address of its slot number, so these must outlive the
// widgets, hence static.
int dendrelUIPanel::Numbers[4] = {0, 1, 2, 3};

dendrelUIPanel::dendrelUIPanel(Listener* listener, double scale)
    : Fl_Window(int(std::lround(Width * std::clamp(scale, 0.5, 4.0))),
                int(std::lround(Height * std::clamp(scale, 0.5, 4.0))), "dendrel"),
      m_Listener(listener) {
    box(FL_FLAT_BOX);
    color(FL_BLACK);

    // Widgets made before end() become children of the window, which deletes them with itself. n %
    // 2 is the column and n / 2 the row, so slot 2 starts at x 4, y 168.
    for (int n = 0; n < dendrel_shape::NumSlots; n++) {
        const int x = Margin + (n % 2) * (ViewSize + Margin);
        const int y = Margin + (n / 2) * (ViewSize + Margin);
        auto* view = new NeuralImageView(x, y, ViewSize, ViewSize);
        if (n == 0)
            view->value(1);
        view->SetNeuronSize(NeuronSize);
        view->callback(Forward<NeuralImageView, cb_Select>, &Numbers[n]);
        view->visible_focus(0);
        m_NeuralButton[n] = view;
    }

    m_Waiting = new Fl_Box(Margin, Margin, 2 * ViewSize + Margin, 2 * ViewSize + Margin,
                           "waiting for the plugin\u2026");
    m_Waiting->box(FL_NO_BOX);
    m_Waiting->labelcolor(FL_WHITE);
    m_Waiting->labelsize(LabelSize);
    m_Waiting->hide();

    // "M" sits left of the slider, in the panel's light text, not half hidden inside it.
    m_MutationSlider = new Fl_Slider(Margin + 22, RowY, 146, RowH, "M");
    m_MutationSlider->type(FL_HOR_FILL_SLIDER);
    m_MutationSlider->box(FL_FLAT_BOX);
    m_MutationSlider->slider(FL_FLAT_BOX);
    m_MutationSlider->color(Face);
    m_MutationSlider->selection_color(Lit);
    m_MutationSlider->labelcolor(FL_WHITE);
    m_MutationSlider->labelsize(LabelSize);
    m_MutationSlider->labelfont(FL_HELVETICA_BOLD);
    m_MutationSlider->align(FL_ALIGN_LEFT);
    m_MutationSlider->range(0.0, 1.0);
    m_MutationSlider->callback(Forward<Fl_Slider, cb_Mutation>);
    m_MutationSlider->visible_focus(0);

    m_Readout = new Fl_Box(Margin + 170, RowY, 46, RowH);
    m_Readout->box(FL_NO_BOX);
    m_Readout->labelcolor(FL_WHITE);
    m_Readout->labelsize(ReadoutSize);
    m_Readout->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);

    // "@@" is FLTK's spelling of a plain "@": a single one starts a symbol name.
    m_Mutate = new Fl_Button(Margin + 222, RowY, 50, RowH, "@@");
    m_Clear = new Fl_Button(Margin + 276, RowY, Width - Margin - (Margin + 276), RowH, "E");
    for (Fl_Button* b : {m_Mutate, m_Clear}) {
        b->box(FL_FLAT_BOX);
        b->color(Face);
        b->selection_color(Lit);
        b->labelcolor(FL_WHITE);
        b->labelsize(LabelSize + 2);
        b->labelfont(FL_HELVETICA_BOLD);
        // Without a focus box: keys go to the panel's shortcuts, not to a button.
        b->visible_focus(0);
    }
    m_Mutate->callback(Forward<Fl_Button, cb_Mutate>);
    m_Clear->callback(Forward<Fl_Button, cb_Clear>);

    end();
    // Children are placed by Layout alone, never stretched by the group.
    resizable(nullptr);
    // Has to come after every widget is made, as it touches them all; it replaces the places given
    // above.
    Layout();
    SetPercent(m_Percent);
}

void dendrelUIPanel::resize(int x, int y, int w, int h) {
    // True for shrinking as well; a mere move keeps the layout. The base call comes first because
    // Layout reads the new w() and h().
    const bool grew = w != this->w() || h != this->h();
    Fl_Window::resize(x, y, w, h);
    if (grew)
        Layout();
}

// The shorter direction decides. At 664 x 372 the zoom is min(2, 1) = 1 and the views get min(326,
// 164) = 164 pixels; the grid is then 332 wide and starts at x 166. The lower bounds keep view
// sizes and margins positive in a tiny window, where the content may overflow instead.
void dendrelUIPanel::Layout() {
    // The layout at scale 1, zoomed by as much as the panel allows in both directions.
    const double zoom = std::max(0.25, std::min(w() / double(Width), h() / double(Height)));
    auto z = [zoom](double v) { return int(std::lround(v * zoom)); };
    const int margin = std::max(2, z(Margin));
    const int rowH = z(RowH);
    const int gap = z(RowY - 2 * ViewSize - 2 * Margin);
    // As large as fit beside and above one another, with the row below.
    const int side =
        std::max(8, std::min((w() - 3 * margin) / 2, (h() - rowH - gap - 2 * margin) / 2));
    const int gridW = 2 * side + margin;
    const int left = (w() - gridW) / 2;
    const int top = std::max(margin, (h() - (2 * side + margin + gap + rowH)) / 2);
    for (int n = 0; n < dendrel_shape::NumSlots; n++) {
        m_NeuralButton[n]->resize(left + (n % 2) * (side + margin), top + (n / 2) * (side + margin),
                                  side, side);
        // Neuron and mark sizes follow the view's new width, so both are set after its resize.
        m_NeuralButton[n]->SetNeuronSize(std::max(3, NeuronSize * side / ViewSize));
        m_NeuralButton[n]->SetMark(m_RanOut[n] ? MarkSize(m_NeuralButton[n]) : 0);
    }
    m_Waiting->resize(left, top, gridW, 2 * side + margin);
    m_Waiting->labelsize(z(LabelSize));

    // The row keeps its proportions across the grid's width.
    const double across = gridW / double(2 * ViewSize + Margin);
    const int rowY = top + 2 * side + margin + gap;
    auto at = [&](int x) { return left + int(std::lround((x - Margin) * across)); };
    // A width is the difference of two rounded edges, not a rounded width, so rounding errors do
    // not add up along the row.
    auto width = [&](int x, int w) { return at(x + w) - at(x); };
    m_MutationSlider->resize(at(Margin + 22), rowY, width(Margin + 22, 146), rowH);
    m_Readout->resize(at(Margin + 170), rowY, width(Margin + 170, 46), rowH);
    m_Mutate->resize(at(Margin + 222), rowY, width(Margin + 222, 50), rowH);
    m_Clear->resize(at(Margin + 276), rowY, left + gridW - at(Margin + 276), rowH);
    m_MutationSlider->labelsize(z(LabelSize));
    m_Readout->labelsize(z(ReadoutSize));
    for (Fl_Button* b : {m_Mutate, m_Clear})
        b->labelsize(z(LabelSize + 2));
    redraw();
}

dendrelUIPanel::~dendrelUIPanel() = default;

// Percent 10 gives 0.5 from either branch, so the scale has no jump; 55 gives 0.5 + 0.5 * 45 / 90
// = 0.75.
double dendrelUIPanel::PositionOf(int percent) {
    percent = std::clamp(percent, 0, MaxPercent);
    if (percent <= SplitPercent)
        return Split * percent / SplitPercent;
    return Split + (1.0 - Split) * (percent - SplitPercent) / (MaxPercent - SplitPercent);
}

// The inverse of PositionOf, rounded to the nearest percent: 0.75 gives 10 + 45 = 55. A whole
// percent survives the trip through both functions, which the snapping in cb_Mutation_i relies on.
int dendrelUIPanel::PercentAt(double position) {
    position = std::clamp(position, 0.0, 1.0);
    if (position <= Split)
        return int(std::lround(position / Split * SplitPercent));
    return SplitPercent +
           int(std::lround((position - Split) / (1.0 - Split) * (MaxPercent - SplitPercent)));
}

void dendrelUIPanel::ShowNetwork(int n, neural_net* net) {
    if (n < 0 || n >= dendrel_shape::NumSlots)
        return;
    m_NeuralButton[n]->SetNetwork(net);
}

void dendrelUIPanel::SetCurrent(int n) {
    if (n < 0 || n >= dendrel_shape::NumSlots)
        return;
    for (int k = 0; k < dendrel_shape::NumSlots; k++)
        m_NeuralButton[k]->value(k == n);
}

// A patch arriving in mid-drag would pull the slider from under the mouse, so it is dropped,
// m_Percent included. Setting value() runs no callback, so the Listener hears nothing.
void dendrelUIPanel::SetPercent(int percent) {
    if (Fl::pushed() == m_MutationSlider)
        return;
    m_Percent = std::clamp(percent, 0, MaxPercent);
    m_MutationSlider->value(PositionOf(m_Percent));
    ShowReadout();
}

void dendrelUIPanel::ShowReadout() {
    // The label keeps the pointer, not a copy, so the text lives in a member. The longest, "100
    // %", takes 6 of its 8 bytes with the terminator.
    std::snprintf(m_ReadoutText, sizeof m_ReadoutText, "%d %%", m_Percent);
    m_Readout->label(m_ReadoutText);
    m_Readout->redraw_label();
}

// Hidden views and deactivated controls get no clicks from FLTK; the keys are stopped separately,
// by Waiting() in Shortcut.
void dendrelUIPanel::SetWaiting(bool waiting) {
    for (NeuralImageView* view : m_NeuralButton)
        waiting ? view->hide() : view->show();
    waiting ? m_Waiting->show() : m_Waiting->hide();
    // The rate shown would be the panel's own guess too.
    waiting ? m_Readout->hide() : m_Readout->show();
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(m_MutationSlider),
                         static_cast<Fl_Widget*>(m_Mutate), static_cast<Fl_Widget*>(m_Clear)})
        waiting ? w->deactivate() : w->activate();
    redraw();
}

// A mask of 5 marks slots 0 and 2 and clears 1 and 3. Slots already in the wanted state are
// skipped, so repeating a mask costs no redraw.
void dendrelUIPanel::ShowRanOut(int slots) {
    for (int n = 0; n < dendrel_shape::NumSlots; n++) {
        const bool on = (slots >> n) & 1;
        if (on == m_RanOut[n])
            continue;
        m_RanOut[n] = on;
        // The view draws again, and the mark over it with the window.
        m_NeuralButton[n]->SetMark(on ? MarkSize(m_NeuralButton[n]) : 0);
        m_NeuralButton[n]->redraw();
    }
}

void dendrelUIPanel::draw() {
    // The children go first, or a view drawn afterwards would cover its mark.
    Fl_Window::draw();
    // In each view's top right corner: a slot the screen could not fill with a moving network.
    for (int n = 0; n < dendrel_shape::NumSlots; n++) {
        if (!m_RanOut[n])
            continue;
        const NeuralImageView* view = m_NeuralButton[n];
        RanOutMark::Draw(view->x(), view->y(), view->w(), MarkSize(view));
    }
}

// As large against its view at any size the host gives the panel.
int dendrelUIPanel::MarkSize(const NeuralImageView* view) const {
    // A view 320 pixels wide gets a mark of 32; below 6 it does not shrink.
    return std::max(6, MarkPixels * view->w() / ViewSize);
}

void dendrelUIPanel::RedrawViews() {
    // With four slots the mask is 15, one bit for each.
    RedrawViews((1 << dendrel_shape::NumSlots) - 1);
}

void dendrelUIPanel::RedrawViews(int slots) {
    for (int n = 0; n < dendrel_shape::NumSlots; n++)
        if ((slots >> n) & 1)
            m_NeuralButton[n]->ValuesChanged();
}

int dendrelUIPanel::handle(int event) {
    switch (event) {
    case FL_PUSH:
        // Taken here, so that no view, slider or button sees another button's press.
        if (Fl::event_button() != FL_LEFT_MOUSE)
            return 1;
        break;
    case FL_KEYBOARD:
    // FLTK offers an unused key press again as a shortcut. Returning 1 at the first offer keeps
    // one press from acting twice.
    case FL_SHORTCUT:
        if (Shortcut(Fl::event_key(), Fl::event_state()))
            return 1;
        break;
    case FL_FOCUS:
    case FL_UNFOCUS:
        // Taking focus is what lets the keys reach the panel inside a host's window.
        return 1;
    default:
        break;
    }
    return Fl_Window::handle(event);
}

bool dendrelUIPanel::Shortcut(int key, int state) {
    if (Waiting())
        return false;
    // Asked before the modifier test below, which would turn away the Ctrl that undo and redo
    // carry.
    switch (UndoKeyOf(key, state)) {
    case UndoKey::Undo:
        m_Listener->UndoPressed();
        return true;
    case UndoKey::Redo:
        m_Listener->RedoPressed();
        return true;
    case UndoKey::None:
        break;
    }
    // Other combinations are left unused. Shift is not tested, so it does not keep a digit from
    // selecting.
    if (state & (FL_CTRL | FL_ALT | FL_META))
        return false;
    if (key >= '1' && key <= '4') {
        const int n = key - '1';
        // Takes the same path as a click: key '3' gives n = 2, and the handler reads the slot from
        // Numbers, not from the view.
        cb_Select_i(m_NeuralButton[n], &Numbers[n]);
        return true;
    }
    return false;
}

// The four static callbacks find their panel from the widget, so several open editors need no
// shared pointer to a current one.
void dendrelUIPanel::cb_Mutation(Fl_Slider* o, void* v) {
    PanelOf(o)->cb_Mutation_i(o, v);
}
void dendrelUIPanel::cb_Select(NeuralImageView* o, void* v) {
    PanelOf(o)->cb_Select_i(o, v);
}
void dendrelUIPanel::cb_Clear(Fl_Button* o, void* v) {
    PanelOf(o)->cb_Clear_i(o, v);
}
void dendrelUIPanel::cb_Mutate(Fl_Button* o, void* v) {
    PanelOf(o)->cb_Mutate_i(o, v);
}

// The slider snaps to whole percent, the module's own resolution, and reports each new value.
void dendrelUIPanel::cb_Mutation_i(Fl_Slider* o, void*) {
    // A slider at 0.52 reads as 14 percent and is put at about 0.522. The snap comes before the
    // comparison, so the slider settles even when the percent is unchanged, while the Listener
    // hears only real changes.
    const int percent = PercentAt(o->value());
    o->value(PositionOf(percent));
    if (percent == m_Percent)
        return;
    m_Percent = percent;
    ShowReadout();
    m_Listener->MutationChanged(percent);
}

// The views act as radio buttons, as in the module's editor.
void dendrelUIPanel::cb_Select_i(NeuralImageView*, void* v) {
    const int n = *static_cast<int*>(v);
    // Shows the choice at once, without waiting for the plugin's answer; a later SetCurrent from
    // the owner can still move it.
    SetCurrent(n);
    m_Listener->Selected(n);
}

// Only reports the press. The views keep their networks until the owner hands over others through
// ShowNetwork, and the same holds for the breed button below.
void dendrelUIPanel::cb_Clear_i(Fl_Button*, void*) {
    m_Listener->RandomisePressed();
}

void dendrelUIPanel::cb_Mutate_i(Fl_Button*, void*) {
    m_Listener->BreedPressed();
}
