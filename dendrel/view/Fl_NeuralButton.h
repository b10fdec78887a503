// A toggle button that pictures one network: neurons on a circle, inputs in a column on the left,
// outputs on the right, a line per connection, each in a shade of green that follows its live
// value (black at -1, bright green at +1). It reads the network at every redraw and owns only the
// list of connections, which the module rebuilds with every new genome.
#pragma once

#include <FL/Fl_Button.H>

#include <vector>

struct neural_net;

class Fl_NeuralButton : public Fl_Button {
public:
    // A line from a source index (0..16 neuron, 17..24 network input) to a neuron (0..16) or a
    // network output (17..24).
    struct Connection {
        int From;
        int To;
    };

    Fl_NeuralButton(int x, int y, int w, int h, const char* label = nullptr);
    ~Fl_NeuralButton() override;

    void SetNeuronSize(int s) { m_NeuronSize = s; }
    // A count of 0 or less draws no neurons (there is no angle step to divide by).
    void SetNumNeurons(int n);
    void SetNumInputs(int n) { m_NumInputs = n; }
    void SetNumOutputs(int n) { m_NumOutputs = n; }
    void SetNeuron(const neural_net* net) { m_NeuralNet = net; }
    void AddConnection(int From, int To) { m_Connections.push_back(Connection{From, To}); }
    void ClearConnections() { m_Connections.clear(); }

    // Called by FLTK on the GUI thread; allocates nothing.
    void draw() override;
    int handle(int event) override;
    // Where the picture is centred. It stays there when the button is resized, as the module's
    // editor has it; an editor that lays its views out anew moves it here.
    void SetCentre(int x, int y) {
        m_CentreX = x;
        m_CentreY = y;
    }

    // The green level of a value: the low 8 bits of 127 (v + 1), so values beyond -1..1 wrap.
    static unsigned char Shade(float v);

private:
    struct Point {
        int x, y;
    };
    Point NeuronPos(int i, int R) const;
    // Position k of the input (side -1) or output (side +1) column.
    Point ColumnPos(int k, int side, int R, int Spacing, int Count) const;
    float SourceValue(int From) const;
    float InputValue(int k) const;

    int m_CentreX;
    int m_CentreY;
    int m_NeuronSize;
    int m_AngleStep;
    int m_NumNeurons;
    int m_NumInputs;
    int m_NumOutputs;
    std::vector<Connection> m_Connections;
    const neural_net* m_NeuralNet;
};
