#include "Gain.h"

#include "GainGUI.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

Gain::Gain() : m_Gain(1.0f) {
    m_PluginInfo.Name = "gain";
    m_PluginInfo.Width = 100;
    m_PluginInfo.Height = 110;
    m_PluginInfo.NumInputs = 1;
    m_PluginInfo.NumOutputs = 1;
    m_PluginInfo.PortTips = {"in", "out"};
}

void Gain::Execute() {
    // An unconnected input reads 0, so the output is silent rather than stale.
    for (int p = 0; p < m_HostInfo->BlockSize; p++)
        SetOutput(0, p, GetInput(0, p) * m_Gain);
}

OmbrixPluginGUI* Gain::CreateGUI() {
    m_GUI = new GainGUI(m_PluginInfo.Width, m_PluginInfo.Height, this);
    m_GUI->hide();
    return m_GUI;
}

void Gain::StreamOut(std::ostream& s) {
    // Enough digits that the gain reads back exactly.
    const auto precision = s.precision(std::numeric_limits<float>::max_digits10);
    s << m_Version << " " << m_Gain << "\n";
    s.precision(precision);
}

void Gain::StreamIn(std::istream& s) {
    int version;
    float gain;
    if (!(s >> version >> gain))
        return;
    SetGain(gain);
    // The editor shows the new value at its next draw (OmbrixPluginGUI asks ValueChanged).
    SetValueChanged(true);
    if (m_GUI)
        m_GUI->redraw();
}

void Gain::SetGain(float g) {
    if (!std::isnan(g))
        m_Gain = std::clamp(g, 0.0f, MaxGain);
}
