// Where a command writes a file. A regular file (new or existing) is replaced only when its new
// content is complete: the content goes into a new file beside it, which is renamed over it on
// Commit, so a failure or a signal leaves the old file as it was and no half-written one. The
// replacement keeps the old file's mode and, where allowed, its owner; a symbolic link stays and
// its final target is replaced. Anything that is not a regular file (a device such as /dev/null,
// a FIFO, /dev/stdout, or "-" for standard output) cannot be replaced and is written through
// directly.
#pragma once

#include <string>

namespace host {

class ReplacementFile {
public:
    // What becomes of a write-protected file (no write permission, or no write bit even for
    // root): refused, refused with the hint that the command's --force replaces it, or replaced.
    enum class Protected { Refuse, RefuseNamingForce, Replace };

    // Opens the target (or creates the new file) at once, so an unwritable path is reported
    // before any work is done.
    explicit ReplacementFile(const std::string& target,
                             Protected protectedFile = Protected::Refuse);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int Descriptor() const { return m_Fd; }
    const std::string& Target() const { return m_Target; }
    // True when the content goes straight to the target: it cannot be taken back on failure.
    bool Direct() const { return m_Temp.empty(); }
    // True when the target is this process's standard output ("-", /dev/stdout, ...).
    bool IsStandardOutput() const;
    void Write(const std::string& text);
    // Flushes to disk and renames over the target; Failure if any of it fails.
    void Commit();

private:
    std::string m_Target;
    std::string m_Final; // the file the target names after following links
    std::string m_Temp;
    int m_Fd = -1;
    int m_Ticket = -1;
    bool m_OwnsFd = true;
    bool m_Committed = false;
};

} // namespace host
