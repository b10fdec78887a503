// The contract between the synthesiser host and a loadable module: the host's settings, the
// plugin's description of itself, and the abstract plugin base with its port tables.
//
// Everything here runs on the host's GUI toolkit thread; nothing locks, and after Initialise
// nothing allocates except AddOutput.
#pragma once

#include "OmbrixSound/Sample.h"

#include <iosfwd>
#include <string>
#include <vector>

class OmbrixPluginGUI;

// Filled by the host, which owns it; a plugin keeps a pointer and reads only BlockSize.
struct HostInfo {
    int BlockSize;
    int Setting1;
    int Setting2;
    int SampleRate;
    std::string AudioDevice;
    std::string MidiDevice;
    int Setting3;
    int Setting4;
};

// A plugin's description, handed to the host by Initialise.
struct PluginInfo {
    std::string Name;
    int Width;
    int Height;
    int NumInputs;
    int NumOutputs;
    // All input labels in port order, then all output labels.
    std::vector<std::string> PortTips;
    // Part of the record's shape for the host; never touched here.
    char Reserved[4800];
};

class OmbrixPlugin {
public:
    OmbrixPlugin();
    virtual ~OmbrixPlugin();

    // Called once by the host: appends NumInputs unconnected inputs and NumOutputs buffers of
    // BlockSize samples to the port tables.
    virtual PluginInfo& Initialise(const HostInfo* Host);
    // Called once per block; must not allocate.
    virtual void Execute() = 0;
    virtual OmbrixPluginGUI* CreateGUI() = 0;
    virtual void StreamOut(std::ostream& s) = 0;
    virtual void StreamIn(std::istream& s) = 0;
    virtual bool SaveExternalFiles(const std::string& Dir);
    virtual void LoadExternalFiles(const std::string& Dir);

    void AddOutput();
    void RemoveOutput();
    void RemoveAllOutputs();
    void AddInput();
    void RemoveInput();
    void RemoveAllInputs();

    // The only range-checked port operations: false when n is outside the table.
    bool GetOutput(unsigned int n, Sample** out);
    bool SetInput(unsigned int n, const Sample* s);

    // Test and reset: the editor polls this at every draw.
    bool ValueChanged();
    void SetValueChanged(bool s) { m_ValueChanged = s; }
    void SetUpdateCallback(void (*cb)(void*, bool)) { m_UpdateCallback = cb; }
    void SetParent(void* s) { m_Parent = s; }
    void SetUpdateInfoCallback(int ID, void (*s)(int, void*));
    void UpdatePluginInfoWithHost();

    // The host's number for this instance, not the module's type number.
    int GetID() { return m_HostID; }
    const HostInfo* GetHostInfo() { return m_HostInfo; }
    std::string GetName() { return m_PluginInfo.Name; }

    // Sample accessors: they check for a null slot only; n and p are the caller's to keep in range.
    const Sample* GetInput(unsigned int n) { return m_Input[n]; }
    Sample* GetOutputBuf(int n) { return m_Output[n]; }
    bool InputExists(int n) { return m_Input[n] != nullptr; }
    bool OutputExists(int n) { return m_Output[n] != nullptr; }
    float GetInput(int n, int p);
    void SetOutput(int n, int p, float v);
    void MixOutput(int n, int p, float v);
    // Pitch as a control signal: 0 Hz at -1, 6500 Hz at 0, 13000 Hz at +1.
    void SetOutputPitch(int n, int p, float f);
    float GetInputPitch(int n, int p);

protected:
    OmbrixPluginGUI* m_GUI;
    const HostInfo* m_HostInfo;
    PluginInfo m_PluginInfo;
    bool m_ValueChanged;
    int m_Version;
    void (*m_UpdateCallback)(void*, bool);
    void* m_Parent;
    std::vector<const Sample*> m_Input;
    std::vector<Sample*> m_Output;
    void (*m_UpdateInfoCallback)(int, void*);
    int m_HostID;
};
