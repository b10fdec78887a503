#include "framework/OmbrixPluginGUI.h"

#include "framework/OmbrixPlugin.h"
#include "widgets/Fl_DragBar.h"

#include <FL/Fl.H>

OmbrixPluginGUI::OmbrixPluginGUI(int w, int h, OmbrixPlugin* o)
    : Fl_Double_Window(100, 100, w, h, "PluginGUI") {
    // FLTK's global setting, not this window's: no focus frames anywhere in the application.
    Fl::visible_focus(0);
    box(FL_THIN_UP_BOX);
    clear_border();

    m_DragBar = new Fl_DragBar(0, 0, w, 20);
    // The plugin hands out a copy of its name, so the bar keeps its own.
    m_DragBar->copy_label(o->GetName().c_str());
    m_DragBar->type(0);
    add(m_DragBar);

    // Created after the bar, so it is drawn over the bar's left end and offered a click first.
    m_Hide = new Fl_Button(2, 2, 18, 16, "X");
    m_Hide->labeltype(FL_ENGRAVED_LABEL);
    m_Hide->box(FL_NO_BOX);
    m_Hide->callback([](Fl_Widget* b, void* v) { cb_Hide(static_cast<Fl_Button*>(b), v); });
    add(m_Hide);
}

// By now the derived editor is gone: hidden first, the window gets no draw or event that would
// reach it through UpdateValues, GetPlugin or a control's callback.
OmbrixPluginGUI::~OmbrixPluginGUI() {
    hide();
    Fl::check();
}

void OmbrixPluginGUI::draw() {
    if (GetPlugin()->ValueChanged())
        UpdateValues();
    Fl_Double_Window::draw();
}

void OmbrixPluginGUI::cb_Hide(Fl_Button* o, void* v) {
    static_cast<OmbrixPluginGUI*>(o->parent())->cb_Hide_i(o, v);
}

void OmbrixPluginGUI::cb_Hide_i(Fl_Button*, void*) {
    hide();
}
