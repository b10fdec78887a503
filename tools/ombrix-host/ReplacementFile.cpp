#include "ReplacementFile.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {
[[noreturn]] void CannotWrite(const std::string& path, int err) {
    throw Failure("cannot write " + path + ": " + std::strerror(err));
}
} // namespace

ReplacementFile::ReplacementFile(const std::string& target) : m_Target(target) {
    struct stat st;
    if (target.empty())
        throw Failure("cannot write an empty path");
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        CannotWrite(target, EISDIR);
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    m_Fd = mkstemp(temp.data());
    if (m_Fd < 0)
        CannotWrite(target, errno);
    m_Temp = temp;
    // mkstemp makes the file private; the result should get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(m_Fd, 0666 & ~mask);
}

ReplacementFile::~ReplacementFile() {
    if (m_Fd >= 0)
        close(m_Fd);
    if (!m_Committed && !m_Temp.empty())
        unlink(m_Temp.c_str());
}

void ReplacementFile::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(m_Fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            CannotWrite(m_Target, errno);
        done += static_cast<size_t>(n);
    }
}

void ReplacementFile::Commit() {
    if (fsync(m_Fd) != 0)
        CannotWrite(m_Target, errno);
    const int fd = m_Fd;
    m_Fd = -1;
    if (close(fd) != 0)
        CannotWrite(m_Target, errno);
    if (rename(m_Temp.c_str(), m_Target.c_str()) != 0)
        CannotWrite(m_Target, errno);
    m_Committed = true;
}

} // namespace host
