// The base of every plugin's editor: a borderless double-buffered window whose top edge is a drag
// bar with the plugin's name and an "X" button that hides it. At every redraw it asks the plugin
// whether its values changed and lets the derived editor refresh its controls first.
//
// Everything here runs on the GUI toolkit's thread.
#pragma once

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

class Fl_DragBar;
class OmbrixPlugin;

class OmbrixPluginGUI : public Fl_Double_Window {
public:
    // Reads only the plugin's name; the derived class keeps the plugin and closes the group.
    OmbrixPluginGUI(int w, int h, OmbrixPlugin* o);
    ~OmbrixPluginGUI() override;

    void draw() override;

    // Sets the editor's controls from the plugin's current values.
    virtual void UpdateValues() = 0;
    virtual OmbrixPlugin* GetPlugin() = 0;

    static void cb_Hide(Fl_Button* o, void* v);

private:
    void cb_Hide_i(Fl_Button* o, void* v);

    Fl_DragBar* m_DragBar;
    Fl_Button* m_Hide;
};
