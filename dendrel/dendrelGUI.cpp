/*
 * Builds the editor's panel, passes its controls' events to the module and shows the module's
 * state back. Each static callback finds its editor through the panel's user data and hands over
 * to the member of the same name ending in _i, which calls the module. In the other direction
 * UpdateValues and SetCurrent set the widgets directly, which in FLTK runs no callback, so nothing
 * echoes back to the module.
 */
#include "dendrel/dendrelGUI.h"

#include "dendrel/dendrel.h"
#include "dendrel/view/RanOutMark.h"
#include "dendrel/view/UndoKeys.h"

#include <FL/Fl.H>

namespace {
// The editor found from any of its controls: their parent is the panel, which carries the editor.
template <class W> dendrelGUI* EditorOf(W* o) {
    // Holds only for direct children of m_Group: a control placed in a group nested inside it
    // would find that group's user data instead.
    return static_cast<dendrelGUI*>(o->parent()->user_data());
}

// FLTK's callback type takes a plain widget; each control's static callback takes its own class.
template <class W, void (*cb)(W*, void*)> void Forward(Fl_Widget* o, void* v) {
    // The downcast is valid because each callback is installed on a widget of exactly the class W
    // it names.
    cb(static_cast<W*>(o), v);
}

const Fl_Color Face = FL_DARK_GREEN;
const Fl_Color Lit = fl_color_cube(3, 6, 0);

struct Place {
    int x, y;
};
// Window coordinates, indexed by slot. With a side of 102, a step of 104 leaves 2 pixels between
// views (4 + 102 + 2 = 108), and the lower row ends at 228, just above the controls at 230.
const Place ViewPlaces[dendrel_shape::NumSlots] = {{4, 22}, {108, 22}, {4, 126}, {108, 126}};
constexpr int ViewSize = 102;
} // namespace

// Static because the views keep pointers into it; element n must stay n, since cb_Select_i reads
// the slot from it.
int dendrelGUI::Numbers[4] = {0, 1, 2, 3};

dendrelGUI::dendrelGUI(int w, int h, dendrel* o, const HostInfo*)
    : OmbrixPluginGUI(w, h, o), m_Plugin(o) {
    size_range(10, 10);
    box(FL_FLAT_BOX);

    m_Group = new Fl_Group(2, 20, w - 4, h - 22, "");
    m_Group->color(FL_FOREGROUND_COLOR);
    m_Group->box(FL_FLAT_BOX);
    // EditorOf reads this pointer back, so it must be set before a control can fire.
    m_Group->user_data(this);
    add(m_Group);

    m_MutationSlider = new Fl_Slider(4, 230, 68, 10, "M");
    m_MutationSlider->type(FL_HOR_FILL_SLIDER);
    m_MutationSlider->box(FL_FLAT_BOX);
    m_MutationSlider->slider(FL_FLAT_BOX);
    m_MutationSlider->color(Face);
    m_MutationSlider->selection_color(Lit);
    m_MutationSlider->labelcolor(FL_BLACK);
    m_MutationSlider->labelsize(10);
    m_MutationSlider->align(FL_ALIGN_INSIDE);
    m_MutationSlider->maximum(1.0);
    m_MutationSlider->step(0.001);
    // Only a starting position: setting it runs no callback, so the module's rate is untouched
    // until the user moves the slider.
    m_MutationSlider->value(0.2);
    m_MutationSlider->callback(Forward<Fl_Slider, cb_Mutation>);
    m_Group->add(m_MutationSlider);

    m_Mutate = new Fl_Button(74, 230, 68, 10, "@");
    m_Clear = new Fl_Button(144, 230, 66, 10, "E");
    for (Fl_Button* b : {m_Mutate, m_Clear}) {
        b->box(FL_FLAT_BOX);
        b->color(Face);
        b->selection_color(Lit);
        b->labelsize(8);
        m_Group->add(b);
    }
    m_Mutate->callback(Forward<Fl_Button, cb_Mutate>);
    m_Clear->callback(Forward<Fl_Button, cb_Clear>);

    for (int n = 0; n < dendrel_shape::NumSlots; n++) {
        auto* view = new Fl_NeuralButton(ViewPlaces[n].x, ViewPlaces[n].y, ViewSize, ViewSize, "");
        if (n == 0)
            view->value(1);
        view->SetNeuronSize(8);
        view->SetNumNeurons(net_shape::NumNeurons);
        view->SetNumInputs(net_shape::NumInputs);
        view->SetNumOutputs(net_shape::NumOutputs);
        view->callback(Forward<Fl_NeuralButton, cb_Select>, &Numbers[n]);
        m_Group->add(view);
        m_NeuralButton[n] = view;
    }
    // A new Fl_Group makes itself FLTK's current group; ending the window's here keeps widgets
    // created later from joining the panel.
    end();
}

// FLTK groups delete their children, so the panel and its controls go with the window.
dendrelGUI::~dendrelGUI() = default;

void dendrelGUI::UpdateValues() {
    m_MutationSlider->value(m_Plugin->GetMutation());
}

OmbrixPlugin* dendrelGUI::GetPlugin() {
    return m_Plugin;
}

// A key reaches the window when the control that has the focus does not take it (FL_KEYBOARD
// passed up to its parents), or as a shortcut when no control has the focus.
int dendrelGUI::handle(int event) {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
        switch (UndoKeyOf(Fl::event_key(), Fl::event_state())) {
        case UndoKey::Undo:
            m_Plugin->Undo();
            // The key counts as used whether or not the module had a step to take.
            return 1;
        case UndoKey::Redo:
            m_Plugin->Redo();
            return 1;
        case UndoKey::None:
            break;
        }
    }
    return OmbrixPluginGUI::handle(event);
}

void dendrelGUI::draw() {
    OmbrixPluginGUI::draw();
    // Bit n stands for slot n: 5 (binary 101) marks views 0 and 2. The marks come after the base
    // class's drawing, which would otherwise paint over them.
    const int ranOut = m_Plugin->ScreenRanOut();
    for (int n = 0; n < dendrel_shape::NumSlots; n++)
        if ((ranOut >> n) & 1)
            RanOutMark::Draw(m_NeuralButton[n]->x(), m_NeuralButton[n]->y(), m_NeuralButton[n]->w(),
                             10);
}

void dendrelGUI::SetCurrent(int n) {
    if (n < 0 || n >= dendrel_shape::NumSlots)
        return;
    // The range check comes first, so a bad n leaves the present selection lit.
    for (Fl_NeuralButton* view : m_NeuralButton)
        view->value(0);
    m_NeuralButton[n]->value(1);
}

void dendrelGUI::cb_Mutation(Fl_Slider* o, void* v) {
    EditorOf(o)->cb_Mutation_i(o, v);
}
void dendrelGUI::cb_Select(Fl_NeuralButton* o, void* v) {
    EditorOf(o)->cb_Select_i(o, v);
}
void dendrelGUI::cb_Clear(Fl_Button* o, void* v) {
    EditorOf(o)->cb_Clear_i(o, v);
}
void dendrelGUI::cb_Mutate(Fl_Button* o, void* v) {
    EditorOf(o)->cb_Mutate_i(o, v);
}

void dendrelGUI::cb_Mutation_i(Fl_Slider* o, void*) {
    m_Plugin->SetMutation(static_cast<float>(o->value()));
}

// The views act as radio buttons: whichever was clicked, and whatever its state, it ends up the
// only one on.
void dendrelGUI::cb_Select_i(Fl_NeuralButton* o, void* v) {
    const int n = *static_cast<int*>(v);
    for (Fl_NeuralButton* view : m_NeuralButton)
        view->value(0);
    // A toggle button has already flipped when its callback runs, so a click on the lit view
    // arrives here with it off.
    o->value(1);
    m_Plugin->SetCurrent(n);
}

void dendrelGUI::cb_Clear_i(Fl_Button*, void*) {
    m_Plugin->Clear();
}

void dendrelGUI::cb_Mutate_i(Fl_Button*, void*) {
    m_Plugin->Breed();
}
