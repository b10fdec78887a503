// One module instance as the host drives it: the host's settings, the instance created through
// the factory and initialised, the input buffers the host owns, and the patch state in and out.
// The calls follow the module contract's order: CreateInstance, Initialise, (CreateGUI),
// StreamIn, then Execute once per block.
#pragma once

#include "Sources.h"

#include "framework/OmbrixPlugin.h"

#include <memory>
#include <string>
#include <vector>

class Fl_Window;

namespace host {

class ModuleLibrary;

// Port counts beyond this are taken for a broken description rather than a module.
constexpr int MaxPorts = 1024;

class PluginHost {
public:
    // CreateInstance and Initialise; Failure when the description is unusable.
    PluginHost(const ModuleLibrary& module, int blockSize, int rate);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    OmbrixPlugin& Plugin() { return *m_Plugin; }
    const PluginInfo& Info() const { return *m_Info; }
    int BlockSize() const { return m_Host.BlockSize; }
    int Rate() const { return m_Host.SampleRate; }
    // The label of input or output port n (from 0), or "" when the module gave none.
    std::string InputLabel(int n) const;
    std::string OutputLabel(int n) const;

    // Input from 0; the host keeps the buffer and fills it from the source before each block.
    void Connect(int input, std::unique_ptr<Source> source);
    // StreamIn from the whole text; Failure naming path when the module leaves the stream failed.
    void LoadState(const std::string& text, const std::string& path);
    std::string SaveState();
    // The history of edits kept beside the state, for a module that offers one: nothing without.
    bool HasHistory() const;
    std::string SaveHistory();
    // False, with the history as it was, when the module finds the text damaged.
    bool LoadHistory(const std::string& text);

    // Fills the connected inputs and runs Execute once.
    void Process();
    // Output n's samples after Process, or null when the module has no buffer of a block there.
    const float* Output(int n);

    // Takes ownership of the editor window so it is deleted before the instance.
    void AdoptEditor(Fl_Window* editor) { m_Editor = editor; }

private:
    const ModuleLibrary& m_Module;
    HostInfo m_Host;
    OmbrixPlugin* m_Plugin = nullptr;
    const PluginInfo* m_Info = nullptr;
    struct Input {
        std::unique_ptr<Sample> Buffer;
        std::unique_ptr<Source> Signal;
    };
    std::vector<Input> m_Inputs;
    Fl_Window* m_Editor = nullptr;
};

// The whole content of a file; Failure when it is missing or unreadable.
std::string ReadTextFile(const std::string& path, const std::string& what);

} // namespace host
