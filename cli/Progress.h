// A progress bar on standard error for runs that last more than a second,
// drawn only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdio>

namespace tavrolin::cli {

class Progress {
public:
    // `total` 0: unknown, the bar shows a count only.
    explicit Progress(long long total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void step();      // one more row
    void stepTo(long long done);  // `done` rows in all
    void setTotal(long long total) { m_total = total; }
    void clear();     // removes the bar before other output goes to the terminal
    void finish();    // removes the bar for good

private:
    void draw();

    long long m_total;
    long long m_done = 0;
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

}  // namespace tavrolin::cli
