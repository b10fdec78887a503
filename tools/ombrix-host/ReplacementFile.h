// A file that replaces its target only when it is complete: the content goes into a new file
// beside the target, which is renamed over the target on Commit. Until then the target is
// untouched, and a file never committed is removed, so a failure leaves no half-written file.
#pragma once

#include <string>

namespace host {

class ReplacementFile {
public:
    // Creates the new file at once, so an unwritable path is reported before any work is done.
    explicit ReplacementFile(const std::string& target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int Descriptor() const { return m_Fd; }
    const std::string& Target() const { return m_Target; }
    void Write(const std::string& text);
    // Flushes to disk and renames over the target; Failure if any of it fails.
    void Commit();

private:
    std::string m_Target;
    std::string m_Temp;
    int m_Fd = -1;
    bool m_Committed = false;
};

} // namespace host
