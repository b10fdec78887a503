/*
 * Prepares a module run in the constructor, vetting the state file before any of it reaches the
 * instance. The text is read once, checked there against the module, and kept until LoadState
 * streams it in. Without a state file, both the check and LoadState do nothing.
 */
#include "ModuleSession.h"

#include "Failure.h"
#include "StateCheck.h"

#include <iostream>

namespace host {

namespace {
std::optional<std::string> StateText(const ParsedArgs& args) {
    if (!args.Has("state"))
        return std::nullopt;
    return ReadTextFile(args.Value("state"), "state file");
}
} // namespace

std::vector<OptionSpec> ModuleSession::Options() {
    return {{"state", true, false},
            {"block-size", true, false},
            {"rate", true, false},
            {"verbose", false, false},
            {"strict", false, false}};
}

// Members initialise in declaration order, so the range reporter is installed before the instance
// is created and removed only after it is deleted.
ModuleSession::ModuleSession(const ParsedArgs& args, int rate)
    : m_Module(args.Module()), m_State(StateText(args)), m_StatePath(args.Value("state")),
      m_Ranges(m_Module, args.Has("verbose")),
      m_Instance(m_Module, BlockSizeOption(args), rate ? rate : RateOption(args)) {
    if (!m_State)
        return;
    for (const std::string& w : StateWarnings(m_Module, *m_State)) {
        if (args.Has("strict"))
            throw Failure("state file " + m_StatePath + ": " + w + " (--strict)", StatusUsage);
        std::cerr << "ombrix-host: warning: state file " << m_StatePath << ": " << w << "\n";
    }
}

void ModuleSession::LoadState() {
    if (m_State)
        m_Instance.LoadState(*m_State, m_StatePath);
}

void ModuleSession::ReportRanges() const {
    std::cerr << m_Ranges.Summary();
}

} // namespace host
