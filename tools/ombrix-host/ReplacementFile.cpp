#include "ReplacementFile.h"

#include "Failure.h"
#include "Interrupt.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

[[noreturn]] void CannotWrite(const std::string& path, int err) {
    throw Failure("cannot write " + path + ": " + std::strerror(err));
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a path names after following its symbolic links (the last one may dangle: the file
// is then created where it points). Links into /proc (as /dev/stdout and /dev/fd/N are) name an
// open file rather than a path, so the path is returned unresolved and written through.
std::string FollowLinks(const std::string& target, bool& throughProc) {
    std::string path = target;
    throughProc = false;
    for (int hops = 0; hops < 40; hops++) {
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            return path; // not a link, or missing
        const std::string to(buf, static_cast<size_t>(n));
        if (to.rfind("/proc/", 0) == 0) {
            throughProc = true;
            return target;
        }
        path = to[0] == '/' ? to : DirOf(path) + to;
    }
    CannotWrite(target, ELOOP);
}

// The new file's name beside the final one: hidden, and short enough for the file system even
// when the final name already uses all of it.
std::string TempPattern(const std::string& final) {
    const std::string dir = DirOf(final);
    std::string base = final.substr(dir.size());
    long nameMax = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    const size_t room = static_cast<size_t>(nameMax) - std::strlen("..XXXXXX");
    if (base.size() > room)
        base.resize(room);
    return dir + "." + base + ".XXXXXX";
}

// Not every user may give a file away; the group alone may still be kept. Failing both, the
// replacement is the user's own, as any new file would be.
void KeepOwner(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    [[maybe_unused]] const int groupOnly = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target, Protected protectedFile)
    : m_Target(target) {
    if (target.empty())
        throw Failure("cannot write an empty path");
    if (target == "-") {
        m_Fd = STDOUT_FILENO;
        m_OwnsFd = false;
        return;
    }
    bool throughProc = false;
    m_Final = FollowLinks(target, throughProc);
    struct stat st;
    const bool exists = stat(m_Final.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        CannotWrite(target, EISDIR);
    if (exists && (!S_ISREG(st.st_mode) || throughProc)) {
        // Opening a FIFO waits for its reader.
        ExitOnInterrupt waiting;
        m_Fd = open(m_Final.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
        if (m_Fd < 0)
            CannotWrite(target, errno);
        return;
    }
    if (exists && protectedFile != Protected::Replace &&
        ((st.st_mode & 0222) == 0 || access(m_Final.c_str(), W_OK) != 0))
        throw Failure("not replacing " + target + ": it is write-protected" +
                      (protectedFile == Protected::RefuseNamingForce
                           ? " (--force replaces it all the same)"
                           : ""));
    std::string temp = TempPattern(m_Final);
    m_Fd = mkostemp(temp.data(), O_CLOEXEC);
    if (m_Fd < 0)
        CannotWrite(target, errno);
    m_Temp = temp;
    m_Ticket = RegisterUnfinished(m_Temp);
    if (exists) {
        // The replacement is the same file to its users: owner where allowed, then the mode
        // (set last, as a change of owner clears the set-ID bits).
        KeepOwner(m_Fd, st);
        fchmod(m_Fd, st.st_mode & 07777);
    } else {
        // mkstemp makes the file private; a new file gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_Fd, 0666 & ~mask);
    }
}

ReplacementFile::~ReplacementFile() {
    if (m_Fd >= 0 && m_OwnsFd)
        close(m_Fd);
    if (!m_Committed && !m_Temp.empty())
        unlink(m_Temp.c_str());
    ForgetUnfinished(m_Ticket);
}

bool ReplacementFile::IsStandardOutput() const {
    struct stat mine, out;
    return Direct() && fstat(m_Fd, &mine) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           mine.st_dev == out.st_dev && mine.st_ino == out.st_ino;
}

void ReplacementFile::Write(const std::string& text) {
    ExitOnInterrupt waiting; // a pipe or FIFO may stall
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_Fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            CannotWrite(m_Target, errno);
        done += static_cast<size_t>(n);
    }
}

void ReplacementFile::Commit() {
    if (Direct()) {
        const int fd = m_Fd;
        m_Fd = -1;
        if (m_OwnsFd && close(fd) != 0)
            CannotWrite(m_Target, errno);
        m_Committed = true;
        return;
    }
    if (fsync(m_Fd) != 0)
        CannotWrite(m_Target, errno);
    const int fd = m_Fd;
    m_Fd = -1;
    if (close(fd) != 0)
        CannotWrite(m_Target, errno);
    if (rename(m_Temp.c_str(), m_Final.c_str()) != 0)
        CannotWrite(m_Target, errno);
    m_Committed = true;
    ForgetUnfinished(m_Ticket);
    m_Ticket = -1;
}

} // namespace host
