// A one-knob amplifier: one input, one output, the input times the gain. The smallest complete
// module on the framework, and a starting point for your own.
//
// Everything here runs on the GUI toolkit's thread: the host calls Execute between its event
// handling, so the editor and the processing never run at the same time and nothing locks.
#pragma once

#include "framework/OmbrixPlugin.h"

class Gain : public OmbrixPlugin {
public:
    static constexpr float MaxGain = 2.0f;

    Gain();

    // Called once per block; allocates nothing.
    void Execute() override;
    // Creates the editor, hidden: the host shows it. The host owns and deletes it.
    OmbrixPluginGUI* CreateGUI() override;
    // The patch text: the version, then the gain.
    void StreamOut(std::ostream& s) override;
    // A patch that does not hold a version and a number leaves the gain as it was.
    void StreamIn(std::istream& s) override;

    float GetGain() const { return m_Gain; }
    // Limited to 0 ... MaxGain; not a number leaves the gain as it was.
    void SetGain(float g);

private:
    float m_Gain;
};
