// The gain module's editor: the framework's window (drag bar with the name, "X" hides it) with one
// knob for the gain.
#pragma once

#include "framework/OmbrixPluginGUI.h"

class Fl_Knob;
class Gain;

class GainGUI : public OmbrixPluginGUI {
public:
    GainGUI(int w, int h, Gain* o);

    // Called by the window base before a draw when the module's values changed.
    void UpdateValues() override;
    OmbrixPlugin* GetPlugin() override;

    static void cb_Gain(Fl_Knob* o, void* v);

private:
    void cb_Gain_i(Fl_Knob* o, void* v);

    Gain* m_Plugin;
    Fl_Knob* m_Knob;
};
