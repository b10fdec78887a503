#include "StateKeeper.h"

#include "Failure.h"
#include "Interrupt.h"
#include "ReplacementFile.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

// Room a state and the largest history need, with their replacements beside them.
constexpr unsigned long long RoomNeeded = 4ull * 1024 * 1024;
// Far more than any history; keeps a device or a wrong file from filling memory.
constexpr off_t MaxHistoryFile = 16 * 1024 * 1024;
// Another session keeping the same path holds the turn for a moment only.
constexpr double LongestTurnWait = 10.0;

std::string Home() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "";
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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

std::string SafeName(const std::string& module) {
    std::string name;
    for (char c : module)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return name.empty() ? "module" : name;
}

// A new file of the session's own in the state folder, made exclusively: named by the session's
// start, with a number added when another session has that name already.
std::string MakeOwnFile(const std::string& module) {
    const std::string folder = StateFolder(module);
    auto refuse = [&folder](const std::string& why) {
        return Failure("the state folder " + folder + " cannot take the session's state: " + why);
    };
    try {
        MakeFolders(folder);
    } catch (const Failure& e) {
        throw refuse(e.what());
    }
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < RoomNeeded)
        throw refuse(std::strerror(ENOSPC));
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const std::string stem = folder + "/" + SafeName(module) + "-" + stamp;
    for (int n = 1;; n++) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST || n == 1000)
            throw refuse(std::strerror(errno));
    }
}

// The turn of one session at a time to write the pair in a folder, while it lives. Waits only
// for so long: a session that holds the turn longer is stuck, and the state matters more.
class Turn {
public:
    explicit Turn(const std::string& folder)
        : m_Fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(LongestTurnWait);
        while (m_Fd >= 0 && flock(m_Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Turn() {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    int m_Fd;
};

// The state, and the history beside it. Failure when the state cannot be written; trouble
// with the history is added to trouble, and then no older history stays beside the new state.
void WritePair(const std::string& path, const std::string& state, const std::string* history,
               std::string& trouble) {
    const Turn turn(DirOf(path));
    ReplacementFile stateFile(path);
    std::optional<ReplacementFile> historyFile;
    std::string historyTrouble;
    struct stat st;
    if (history && stat(HistoryPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO there would wait for a reader, and a device takes no history.
        historyTrouble =
            "not keeping the history in " + HistoryPath(path) + ": it is not a regular file";
    } else if (history) {
        try {
            historyFile.emplace(HistoryPath(path));
            historyFile->Write(*history);
        } catch (const Failure& e) {
            historyFile.reset();
            historyTrouble = e.what();
        }
    }
    stateFile.Write(state);
    stateFile.Commit();
    if (!history)
        return;
    if (historyFile) {
        try {
            historyFile->Commit();
            return;
        } catch (const Failure& e) {
            historyTrouble = e.what();
        }
    }
    // An older history left beside the new state would be refused when it is read; removed,
    // it cannot be taken for this one's.
    const std::string old = HistoryPath(path);
    if (lstat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(old.c_str()) == 0)
        historyTrouble += "; the older history there was removed";
    trouble += (trouble.empty() ? "" : "; ") + historyTrouble;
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
    : m_Target(target), m_Module(module) {
    if (m_Target.empty()) {
        m_Own = MakeOwnFile(m_Module);
        // Still empty, it goes with a session that a signal ends before it started.
        m_Ticket = RegisterUnfinished(m_Own);
    }
}

StateKeeper::~StateKeeper() {
    ForgetUnfinished(m_Ticket);
    struct stat st;
    if (!m_Kept && !m_Own.empty() && lstat(m_Own.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0)
        unlink(m_Own.c_str());
}

StateKeeper::Kept StateKeeper::Keep(const std::string& state, const std::string* history) const {
    std::string trouble;
    if (!m_Target.empty()) {
        try {
            Kept kept{m_Target, ""};
            WritePair(m_Target, state, history, kept.Trouble);
            m_Kept = true;
            return kept;
        } catch (const Failure& e) {
            trouble = e.what();
        }
    }
    try {
        if (m_Own.empty())
            m_Own = MakeOwnFile(m_Module);
        WritePair(m_Own, state, history, trouble);
    } catch (const Failure& e) {
        throw Failure((trouble.empty() ? "" : trouble + "; ") + e.what());
    }
    ForgetUnfinished(m_Ticket);
    m_Ticket = -1;
    m_Kept = true;
    return {m_Own, trouble};
}

std::optional<std::string> ReadHistory(const std::string& statePath, std::string& note) {
    const std::string path = HistoryPath(statePath);
    const std::string nothing = "; undo starts from the loaded state";
    // Without blocking: a FIFO would wait for a writer that never comes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            note = "cannot read " + path + ": " + std::strerror(errno) + nothing;
        return std::nullopt;
    }
    std::string text;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        note = path + " is not a regular file" + nothing;
    else if (st.st_size > MaxHistoryFile)
        note = path + " is larger than " + std::to_string(MaxHistoryFile / (1024 * 1024)) + " MiB" +
               nothing;
    for (char buf[65536]; note.empty();) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            note = "cannot read " + path + ": " + std::strerror(errno) + nothing;
        else if (n == 0)
            break;
        else if (text.append(buf, static_cast<size_t>(n)).size() >
                 static_cast<size_t>(MaxHistoryFile))
            note = path + " is larger than " + std::to_string(MaxHistoryFile / (1024 * 1024)) +
                   " MiB" + nothing;
    }
    close(fd);
    if (!note.empty())
        return std::nullopt;
    return text;
}

} // namespace host
