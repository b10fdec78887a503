#include "framework/OmbrixPlugin.h"

#include <algorithm>

namespace {
// 1/13000 rounded to single precision, as stored patches and other modules expect.
constexpr float PitchScale = 7.6923076e-05f;
constexpr float PitchCentre = 6500.0f;
} // namespace

OmbrixPlugin::OmbrixPlugin()
    : m_GUI(nullptr), m_HostInfo(nullptr), m_ValueChanged(true), m_Version(1),
      m_UpdateCallback(nullptr), m_Parent(nullptr), m_UpdateInfoCallback(nullptr), m_HostID(-1) {
    m_PluginInfo.Name = "BasePlugin";
    m_PluginInfo.Width = 100;
    m_PluginInfo.Height = 100;
    m_PluginInfo.NumInputs = 0;
    m_PluginInfo.NumOutputs = 0;
}

OmbrixPlugin::~OmbrixPlugin() {
    RemoveAllOutputs();
}

PluginInfo& OmbrixPlugin::Initialise(const HostInfo* Host) {
    m_HostInfo = Host;
    for (int n = 0; n < m_PluginInfo.NumInputs; n++)
        AddInput();
    // As AddOutput, but the headers side by side, then their samples: every block reads each
    // header, and apart, among the sample arrays, each would be a cache line and a page of its
    // own. Without a host record there is no length, and no output.
    if (!Host)
        return m_PluginInfo;
    const size_t first = m_Output.size();
    m_Output.reserve(first + size_t(std::max(m_PluginInfo.NumOutputs, 0)));
    for (int n = 0; n < m_PluginInfo.NumOutputs; n++)
        m_Output.push_back(new Sample(0));
    for (size_t n = first; n < m_Output.size(); n++)
        m_Output[n]->Allocate(Host->BlockSize);
    return m_PluginInfo;
}

bool OmbrixPlugin::SaveExternalFiles(const std::string&) {
    return false;
}

void OmbrixPlugin::LoadExternalFiles(const std::string&) {}

void OmbrixPlugin::AddOutput() {
    if (m_HostInfo)
        m_Output.push_back(new Sample(m_HostInfo->BlockSize));
}

void OmbrixPlugin::RemoveOutput() {
    if (m_Output.empty())
        return;
    delete m_Output.back();
    m_Output.pop_back();
}

void OmbrixPlugin::RemoveAllOutputs() {
    for (Sample* s : m_Output)
        delete s;
    m_Output.clear();
}

void OmbrixPlugin::AddInput() {
    m_Input.push_back(nullptr);
}

void OmbrixPlugin::RemoveInput() {
    if (!m_Input.empty())
        m_Input.pop_back();
}

void OmbrixPlugin::RemoveAllInputs() {
    m_Input.clear();
}

bool OmbrixPlugin::GetOutput(unsigned int n, Sample** out) {
    if (n >= m_Output.size())
        return false;
    *out = m_Output[n];
    return true;
}

bool OmbrixPlugin::SetInput(unsigned int n, const Sample* s) {
    if (n >= m_Input.size())
        return false;
    m_Input[n] = s;
    return true;
}

bool OmbrixPlugin::ValueChanged() {
    bool t = m_ValueChanged;
    m_ValueChanged = false;
    return t;
}

void OmbrixPlugin::SetUpdateInfoCallback(int ID, void (*s)(int, void*)) {
    m_HostID = ID;
    m_UpdateInfoCallback = s;
}

void OmbrixPlugin::UpdatePluginInfoWithHost() {
    if (m_UpdateInfoCallback)
        m_UpdateInfoCallback(m_HostID, &m_PluginInfo);
}

float OmbrixPlugin::GetInput(int n, int p) {
    return m_Input[n] ? m_Input[n]->m_Data[p] : 0.0f;
}

void OmbrixPlugin::SetOutput(int n, int p, float v) {
    if (Sample* s = m_Output[n]) {
        s->m_IsEmpty = false;
        s->m_Data[p] = v;
    }
}

void OmbrixPlugin::MixOutput(int n, int p, float v) {
    if (Sample* s = m_Output[n]) {
        s->m_Data[p] += v;
        s->m_IsEmpty = false;
    }
}

void OmbrixPlugin::SetOutputPitch(int n, int p, float f) {
    if (Sample* s = m_Output[n]) {
        s->m_IsEmpty = false;
        // Formed in double: 6500 Hz must land near 0, not on it, as in stored patches.
        s->m_Data[p] = static_cast<float>(double(f) * PitchScale * 2.0 - 1.0);
    }
}

float OmbrixPlugin::GetInputPitch(int n, int p) {
    return m_Input[n] ? m_Input[n]->m_Data[p] * PitchCentre + PitchCentre : 0.0f;
}
