// An on/off button drawn as a round, shaded light-emitting diode at its left, followed by its
// label. Event handling is Fl_Light_Button's (by default a toggle); only the drawing is its own.
// The LED's hue is selection_color(); its dark rim follows the parent group's colour.
#pragma once

#include <FL/Fl_Light_Button.H>

class Fl_LED_Button : public Fl_Light_Button {
public:
    Fl_LED_Button(int x, int y, int w, int h, const char* label = nullptr);
    ~Fl_LED_Button() override;

    void draw() override;

protected:
    // Sets the drawing colour to the channels plus `offset`, each limited to 0 ... 255.
    void modulate(int offset, uchar r, uchar g, uchar b);
};
