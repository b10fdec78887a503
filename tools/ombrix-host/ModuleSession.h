// What every command that runs a module sets up first, in the module contract's order: the
// options that size the host, the module library, the state file's text, the host's range
// report and the initialised instance. The state is applied when the command says so: run loads
// it only after creating the editor, which randomises the networks.
#pragma once

#include "Args.h"
#include "ModuleLibrary.h"
#include "PluginHost.h"
#include "RangeReport.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

class ModuleSession {
public:
    // The options the session reads: --state, --block-size, --rate, --verbose and --strict.
    static std::vector<OptionSpec> Options();

    // Failure for a module, state file or description that cannot be used. What the module's
    // reading of the state file would let pass is warned about on standard error, or with
    // --strict refused with status 2.
    // rate is the instance's sample rate; 0 takes --rate or its default.
    explicit ModuleSession(const ParsedArgs& args, int rate = 0);
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    const ModuleLibrary& Module() const { return m_Module; }
    PluginHost& Instance() { return m_Instance; }
    bool HasState() const { return m_State.has_value(); }
    // Streams the state file into the instance; nothing without one.
    void LoadState();
    // The range report's lines on standard error.
    void ReportRanges() const;

private:
    ModuleLibrary m_Module;
    std::optional<std::string> m_State;
    std::string m_StatePath;
    RangeReport m_Ranges;
    PluginHost m_Instance;
};

} // namespace host
