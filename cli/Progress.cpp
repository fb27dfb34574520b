// The progress bar of long runs.
#include "cli/Progress.h"

#include <unistd.h>

namespace tavrolin::cli {

// Counts rows and redraws one terminal line, held back by row count and by time so that a fast
// loop spends little on it. Output to anything but a terminal disables drawing, while counting
// goes on.
Progress::Progress(long long total, bool enabled)
    : m_total(total), m_enabled(enabled && isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()), m_lastDraw(m_start) {}

Progress::~Progress() { finish(); }

void Progress::step() {
    // Only multiples of 1024 reach stepTo and its clock read: row 1023 is just counted, row 1024
    // may draw.
    if (((m_done + 1) & 1023) != 0) {
        ++m_done;
        return;
    }
    stepTo(m_done + 1);
}

void Progress::stepTo(long long done) {
    m_done = done;
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < std::chrono::seconds(1)) return;
    if (m_drawn && now - m_lastDraw < std::chrono::milliseconds(100)) return;
    m_lastDraw = now;
    draw();
}

void Progress::draw() {
    constexpr int width = 30;
    if (m_total > 0) {
        // Capped so that rows beyond the total cannot overfill the bar; 50 of 200 fills 7 of 30
        // places.
        const long long done = m_done < m_total ? m_done : m_total;
        const int filled = static_cast<int>(done * width / m_total);
        char bar[width + 1];
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        std::fprintf(stderr, "\r[%s] %3lld%%  %lld/%lld rows", bar, done * 100 / m_total, done, m_total);
    } else {
        std::fprintf(stderr, "\r%lld rows", m_done);
    }
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::clear() {
    if (!m_drawn) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_drawn = false;
}

void Progress::finish() {
    clear();
    m_enabled = false;
}

}  // namespace tavrolin::cli
