#include "StateKeeper.h"

#include "Failure.h"
#include "ReplacementFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

std::string Home() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Every folder of the path, made private as the state folder should be.
void MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw Failure("cannot make the folder " + part + ": " + std::strerror(errno));
        if (slash == std::string::npos)
            return;
    }
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void Write(const std::string& path, const std::string& state) {
    ReplacementFile out(path);
    out.Write(state);
    out.Commit();
}

} // namespace

namespace {
std::string SafeName(const std::string& module) {
    std::string name;
    for (char c : module)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return name.empty() ? "module" : name;
}
} // namespace

std::string StateFolder(const std::string& module) {
    // XDG_STATE_HOME counts only as an absolute path; a relative one is ignored, as desktops do.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const std::string base = xdg && xdg[0] == '/' ? xdg : Home() + "/.local/state";
    // The host's own folder, one below it per module, so modules never meet in one folder.
    return base + "/ombrix-host/" + SafeName(module);
}

StateKeeper::StateKeeper(const std::string& target, const std::string& module)
    : m_Target(target), m_StateFolder(StateFolder(module)) {
    // One file per session, named by its start, so no session overwrites another's.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const std::string stem = m_StateFolder + "/" + SafeName(module) + "-" + stamp;
    m_Folder = stem + ".txt";
    for (int n = 2; Exists(m_Folder); n++)
        m_Folder = stem + "-" + std::to_string(n) + ".txt";
}

StateKeeper::Kept StateKeeper::Keep(const std::string& state, const std::string* history) const {
    // The history is worth less than the state: it is written only once the state is safe.
    auto besides = [history](Kept kept) {
        if (!history)
            return kept;
        try {
            Write(HistoryPath(kept.Path), *history);
        } catch (const Failure& e) {
            kept.Trouble += (kept.Trouble.empty() ? "" : "; ") + std::string(e.what());
        }
        return kept;
    };
    std::string trouble;
    if (!m_Target.empty()) {
        try {
            Write(m_Target, state);
            return besides({m_Target, ""});
        } catch (const Failure& e) {
            trouble = e.what();
        }
    }
    try {
        MakeFolders(m_StateFolder);
        Write(m_Folder, state);
    } catch (const Failure& e) {
        throw Failure((trouble.empty() ? "" : trouble + "; ") + e.what());
    }
    return besides({m_Folder, trouble});
}

} // namespace host
