// A progress bar on standard error, drawn only when standard error is a terminal and the
// render is long enough to wait for; redrawn at each whole percent, erased at the end.
#pragma once

#include <cstdint>

namespace host {

// Renders shorter than this many seconds of audio finish before a bar would help.
constexpr double ProgressMinSeconds = 10.0;

class Progress {
public:
    Progress(std::uint64_t total, bool show);
    ~Progress();
    void Update(std::uint64_t done);
    // Erases the bar; call before printing anything else.
    void Finish();

private:
    void Draw(int percent);

    std::uint64_t m_Total;
    bool m_Show;
    int m_Percent = -1;
};

// Whether a render of these many frames at this rate gets a bar.
bool WantProgress(std::uint64_t frames, int rate);

} // namespace host
