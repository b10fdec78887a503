// Where a live session's state goes when it ends, however it ends: the file the user named,
// written whole and then renamed over it; without one, or when that file cannot be written, a
// new file of its own in the user's state folder
// (${XDG_STATE_HOME:-~/.local/state}/ombrix-host/MODULE/), so a closed session can always be
// reopened. A module's history of edits goes beside the state, in the same path with ".history"
// added.
#pragma once

#include <string>

namespace host {

class StateKeeper {
public:
    // target "" for the state folder; module names the session's file there.
    StateKeeper(const std::string& target, const std::string& module);

    // The path the state will go to if all goes well.
    const std::string& Path() const { return m_Target.empty() ? m_Folder : m_Target; }

    struct Kept {
        std::string Path;    // where the state is now
        std::string Trouble; // why it is not where it was meant to be, or ""
    };
    // Failure only when neither the target nor the state folder can take the state; history,
    // when given, follows it, and its own trouble is told but keeps the state where it went.
    Kept Keep(const std::string& state, const std::string* history = nullptr) const;

private:
    std::string m_Target;
    std::string m_StateFolder;
    std::string m_Folder; // the session's file in the state folder
};

// ${XDG_STATE_HOME:-$HOME/.local/state}/ombrix-host/MODULE, MODULE the module's name with
// anything but letters, digits, '-' and '_' made '_'.
std::string StateFolder(const std::string& module);

// Where the history of edits of the state in statePath is kept.
inline std::string HistoryPath(const std::string& statePath) {
    return statePath + ".history";
}

} // namespace host
