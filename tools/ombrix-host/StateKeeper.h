// Where a live session's state goes when it ends, however it ends: the file the user named,
// written whole and then renamed over it; without one, or when that file cannot be written, a
// file of the session's own in the user's state folder
// (${XDG_STATE_HOME:-~/.local/state}/ombrix-host/MODULE/), so a closed session can always be
// reopened. A module's history of edits goes beside the state, in the same path with ".history"
// added.
#pragma once

#include <optional>
#include <string>

namespace host {

class StateKeeper {
public:
    // target "" for the state folder: the session's own file there is made now, so that no
    // other session takes its name, and Failure says why when the folder cannot take it.
    // module names the session's file there.
    StateKeeper(const std::string& target, const std::string& module);
    // The session's own file goes again if nothing was ever kept in it.
    ~StateKeeper();
    StateKeeper(const StateKeeper&) = delete;
    StateKeeper& operator=(const StateKeeper&) = delete;

    // The path the state will go to if all goes well.
    const std::string& Path() const { return m_Target.empty() ? m_Own : m_Target; }

    struct Kept {
        std::string Path;    // where the state is now
        std::string Trouble; // why it is not where it was meant to be, or ""
    };
    // Failure only when neither the target nor the state folder can take the state. history,
    // when given, follows it; when it cannot, no older history is left beside the state, and the
    // trouble is told but keeps the state where it went. Two sessions keeping the same path take
    // turns, so the pair on disk is always one session's.
    Kept Keep(const std::string& state, const std::string* history = nullptr) const;

private:
    std::string m_Target;
    std::string m_Module;
    mutable std::string m_Own; // the session's file in the state folder, once made
    mutable bool m_Kept = false;
    mutable int m_Ticket = -1; // the session's own file among the unfinished ones
};

// ${XDG_STATE_HOME:-$HOME/.local/state}/ombrix-host/MODULE, MODULE the module's name with
// anything but letters, digits, '-' and '_' made '_'.
std::string StateFolder(const std::string& module);

// Where the history of edits of the state in statePath is kept.
inline std::string HistoryPath(const std::string& statePath) {
    return statePath + ".history";
}

// The history of edits beside the state in statePath: nothing when there is none. One that
// cannot be taken (no regular file, too large, unreadable) gives nothing and a note saying why;
// reading it never waits.
std::optional<std::string> ReadHistory(const std::string& statePath, std::string& note);

} // namespace host
