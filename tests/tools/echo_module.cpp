// A small module for the host's tests, built as a library the way a real module is: three
// inputs, two outputs that copy input 1 and input 3 (times a gain kept in the state), no editor.
// Its ports differ from dendrel's, so the host cannot get away with assuming 8 and 8. The slow
// variant spends its time in Execute, as a heavy module would.
#include "framework/OmbrixPlugin.h"

#include <chrono>
#include <thread>

#include <istream>
#include <ostream>

namespace {

class Echo : public OmbrixPlugin {
public:
    Echo() {
        m_PluginInfo.Name = "echo";
        m_PluginInfo.Width = 50;
        m_PluginInfo.Height = 60;
        m_PluginInfo.NumInputs = 3;
        m_PluginInfo.NumOutputs = 2;
        m_PluginInfo.PortTips = {"left", "middle", "right", "first", "last"};
    }
    void Execute() override {
        for (int p = 0; p < m_HostInfo->BlockSize; p++) {
            SetOutput(0, p, GetInput(0, p));
            SetOutput(1, p, GetInput(2, p) * m_Gain);
        }
#ifdef ECHO_SLOW
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
    }
    OmbrixPluginGUI* CreateGUI() override {
        return nullptr;
    }
    void StreamOut(std::ostream& s) override {
        s << m_Gain << " \n";
    }
    void StreamIn(std::istream& s) override {
        float g;
        if (s >> g)
            m_Gain = g;
    }

private:
    float m_Gain = 1.0f;
};

#if defined(ECHO_NO_ICON)
#elif defined(ECHO_BROKEN_ICON)
const char* icon[] = {"2 2 2 1", ". c None", "# c #000000", ".#", "#.."};
#else
const char* icon[] = {"2 2 2 1", ". c None", "# c #000000", ".#", "#."};
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) OmbrixPlugin* CreateInstance() {
    return new Echo;
}
extern "C" __attribute__((visibility("default"))) int GetID() {
    return 7;
}
extern "C" __attribute__((visibility("default"))) const char** GetIcon() {
#ifdef ECHO_NO_ICON
    return nullptr;
#else
    return icon;
#endif
}
