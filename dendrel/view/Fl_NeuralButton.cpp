/*
 * Paints a network's live state over an ordinary toggle button. Each redraw paints the face, then
 * the connections, then the discs of neurons, inputs and outputs, placing them with NeuronPos and
 * ColumnPos and colouring them through Shade. The network is only borrowed, so it must outlive its
 * use here or be replaced through SetNeuron.
 */
#include "dendrel/view/Fl_NeuralButton.h"

#include "OmbrixSound/OmbrixAssert.h"
#include "engine/neural_net.h"

#include <FL/fl_draw.H>

#include <cmath>

namespace {
constexpr double DegToRad = 0.017453292519943295;
}

Fl_NeuralButton::Fl_NeuralButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label), m_CentreX(x + w / 2), m_CentreY(y + h / 2), m_NeuronSize(4),
      m_AngleStep(360 / net_shape::NumNeurons), m_NumNeurons(net_shape::NumNeurons),
      m_NumInputs(net_shape::NumInputs), m_NumOutputs(net_shape::NumOutputs), m_NeuralNet(nullptr) {
    type(FL_TOGGLE_BUTTON);
    box(FL_FLAT_BOX);
    color(FL_DARK_GREEN);
    selection_color(fl_color_cube(3, 6, 0));
}

Fl_NeuralButton::~Fl_NeuralButton() = default;

void Fl_NeuralButton::SetNumNeurons(int n) {
    m_NumNeurons = n;
    // Whole degrees: 17 neurons give 21, so the last sits at 336 and the gap back to the first is
    // 24.
    m_AngleStep = n > 0 ? 360 / n : 0;
}

unsigned char Fl_NeuralButton::Shade(float v) {
    // Truncates towards zero: 0 gives 127 and 1 gives 254. NaN and infinities have no low bits and
    // come out black.
    const double level = std::trunc(127.0 * (double(v) + 1.0));
    if (!std::isfinite(level))
        return 0;
    // Reduced before the cast, which is undefined for a double outside the target's range. fmod
    // keeps the sign, hence the 256 added back: 1.5 gives 317, then 61; -1.5 gives -63, then 193.
    const double low = std::fmod(level, 256.0);
    return static_cast<unsigned char>(low < 0 ? low + 256.0 : low);
}

Fl_NeuralButton::Point Fl_NeuralButton::NeuronPos(int i, int R) const {
    const double theta = i * m_AngleStep * DegToRad;
    // Screen y grows downwards, so neuron 0 is at the bottom and the rest follow anticlockwise.
    return {int(m_CentreX + R * std::sin(theta)), int(m_CentreY + R * std::cos(theta))};
}

Fl_NeuralButton::Point Fl_NeuralButton::ColumnPos(int k, int side, int R, int Spacing,
                                                  int Count) const {
    // Centres the column on the picture: with Spacing 12 and Count 8, position 0 lies 42 above the
    // centre and position 7 lies 42 below.
    return {m_CentreX + side * (R + Spacing),
            m_CentreY - (Spacing * Count) / 2 + int(Spacing * (k + 0.5))};
}

// Inputs and sources beyond the network's own read 0, as its accessors do for neurons and outputs.
float Fl_NeuralButton::InputValue(int k) const {
    return k >= 0 && k < net_shape::NumInputs ? m_NeuralNet->inputs[k] : 0.0f;
}

float Fl_NeuralButton::SourceValue(int From) const {
    // Source 19 is input 2 when FirstInput is 17. Needs a network to be set, which draw checks
    // first.
    return From < net_shape::FirstInput ? m_NeuralNet->get_neuron_output(From)
                                        : InputValue(From - net_shape::FirstInput);
}

void Fl_NeuralButton::draw() {
    Fl_Button::draw();
    const int R = w() / 3;
    const int Half = m_NeuronSize / 2;
    // The condition's spelling is the assertion's message.
    // clang-format off
    OMBRIX_ASSERT(m_NumInputs==m_NumOutputs, "virtual void Fl_NeuralButton::draw()");
    // clang-format on
    // Until the module hands over its network there is only the face to show.
    if (!m_NeuralNet)
        return;
    // Both columns use this spacing, taken from the inputs alone, hence the equal counts asserted
    // above.
    const int Spacing = m_NumInputs > 0 ? w() / m_NumInputs : 0;

    auto shade = [](float v) { fl_color(0, Shade(v), 0); };
    auto disc = [&](Point p) {
        fl_pie(p.x - Half, p.y - Half, m_NeuronSize, m_NeuronSize, 0.0, 360.0);
    };
    auto input = [&](int k) { return ColumnPos(k, -1, R, Spacing, m_NumInputs); };
    auto output = [&](int k) { return ColumnPos(k, +1, R, Spacing, m_NumOutputs); };
    const int first = net_shape::FirstInput;

    // Lines first, so the discs cover their ends.
    for (const Connection& c : m_Connections) {
        shade(SourceValue(c.From));
        const Point a = c.From < first ? NeuronPos(c.From, R) : input(c.From - first);
        // The same index means different things at the two ends: 17 is input 0 as a source but
        // output 0 as a target.
        const Point b = c.To < first ? NeuronPos(c.To, R) : output(c.To - first);
        fl_line(a.x, a.y, b.x, b.y);
    }
    for (int i = 0; i < m_NumNeurons; i++) {
        shade(m_NeuralNet->get_neuron_output(i));
        disc(NeuronPos(i, R));
    }
    for (int k = 0; k < m_NumInputs; k++) {
        shade(InputValue(k));
        disc(input(k));
    }
    for (int k = 0; k < m_NumOutputs; k++) {
        shade(m_NeuralNet->get_output(k));
        disc(output(k));
    }
}

int Fl_NeuralButton::handle(int event) {
    return Fl_Button::handle(event);
}
