/*
 * Draws a text bar over itself on one terminal line until Finish wipes it and turns later updates
 * into no-ops.
 */
#include "Progress.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace host {

namespace {
constexpr int BarWidth = 40;
}

bool WantProgress(std::uint64_t frames, int rate) {
    return isatty(STDERR_FILENO) && static_cast<double>(frames) >= ProgressMinSeconds * rate;
}

Progress::Progress(std::uint64_t total, bool show) : m_Total(total), m_Show(show && total > 0) {
    if (m_Show)
        Draw(0);
}

Progress::~Progress() {
    Finish();
}

void Progress::Finish() {
    if (m_Show) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_Show = false;
    }
}

void Progress::Update(std::uint64_t done) {
    if (!m_Show)
        return;
    // The division rounds down: 220,000 of 441,000 frames give 49, and Draw then fills 19 of 40
    // cells. A total of 0 never gets here, as m_Show is then false.
    const int percent = static_cast<int>(done * 100 / m_Total);
    if (percent != m_Percent)
        Draw(percent);
}

void Progress::Draw(int percent) {
    m_Percent = percent;
    const int filled = percent * BarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BarWidth - filled), '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

} // namespace host
