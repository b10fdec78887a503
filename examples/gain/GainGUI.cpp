/*
 * Keeps a knob and the module's gain in step: turning the knob ends in SetGain, and UpdateValues
 * copies the gain back.
 */
#include "GainGUI.h"

#include "Gain.h"
#include "widgets/Fl_Knob.h"

GainGUI::GainGUI(int w, int h, Gain* o) : OmbrixPluginGUI(w, h, o), m_Plugin(o) {
    // Below the drag bar, which takes the top 20 pixels; the label goes under the knob.
    m_Knob = new Fl_Knob(w / 2 - 30, 28, 60, 60, "gain");
    m_Knob->bounds(0.0, Gain::MaxGain);
    m_Knob->step(0.01);
    m_Knob->scaleticks(10);
    m_Knob->value(m_Plugin->GetGain());
    m_Knob->callback([](Fl_Widget* k, void* v) { cb_Gain(static_cast<Fl_Knob*>(k), v); });
    add(m_Knob);
    // Closes the group the base window opened, so widgets created later don't join this editor.
    end();
}

void GainGUI::UpdateValues() {
    m_Knob->value(m_Plugin->GetGain());
}

OmbrixPlugin* GainGUI::GetPlugin() {
    return m_Plugin;
}

void GainGUI::cb_Gain(Fl_Knob* o, void* v) {
    // The cast holds only while the knob is a direct child of this window.
    static_cast<GainGUI*>(o->parent())->cb_Gain_i(o, v);
}

void GainGUI::cb_Gain_i(Fl_Knob* o, void*) {
    m_Plugin->SetGain(static_cast<float>(o->value()));
}
