// A job's hooks reaching Python: messages, progress and Ctrl-C.
#include "JobHooks.h"

#include "Text.h"
#include "Arguments.h"
#include "Errors.h"

namespace tavrolin::python {

namespace {

// How often the job looks at Python: for Ctrl-C, and to report progress.
constexpr long long ROWS_PER_CHECK = 256;
// A step that has no progress to tell takes the GIL at most this often, and only on the main
// thread.
constexpr auto SIGNAL_INTERVAL = std::chrono::milliseconds(50);
constexpr double MAX_PROGRESS_INTERVAL_S = 24 * 3600;

}  // namespace

// The upper bound keeps the cast to the clock's whole ticks in range. The test is written as !(s
// >= 0) so that NaN, for which every comparison is false, is refused along with negative numbers.
JobHooks::Clock::duration progressIntervalOf(const py::handle& seconds) {
    const double s = number(seconds, "progress_interval");
    if (!(s >= 0) || s > MAX_PROGRESS_INTERVAL_S)
        raiseInvalidArgument("progress_interval must be 0 to 86400 seconds", "progress_interval", std::to_string(s));
    return std::chrono::duration_cast<JobHooks::Clock::duration>(std::chrono::duration<double>(s));
}

bool onMainThread() {
    py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// The lambdas hold this, so the JobHooks must stay where it is until the job has returned.
ConvertHooks JobHooks::convertHooks() {
    ConvertHooks h;
    h.onMessage = [this](const std::string& text) { message(text); };
    h.onProgress = [this](long long done, long long total) { step(done, total); };
    h.progressEveryRows = ROWS_PER_CHECK;
    h.stopRequested = [this] { return m_error.has_value(); };
    return h;
}

CopyHooks JobHooks::copyHooks() {
    CopyHooks h;
    h.onProgress = [this](long long done, long long total) { step(done, total); };
    h.progressEveryRows = ROWS_PER_CHECK;
    h.stopRequested = [this] { return m_error.has_value(); };
    return h;
}

void JobHooks::finish() {
    // A job that ends early can leave its last count untold: with 256 told and 300 of 1000 seen,
    // this tells 300. m_seen is still -1 when step was never called.
    if (!m_error && !m_progress.is_none() && m_seen >= 0 && m_seen != m_told) {
        try {
            m_progress(m_seen, m_total);
        } catch (py::error_already_set& e) {
            m_error.emplace(std::move(e));
        }
    }
    if (m_error) {
        py::error_already_set error = std::move(*m_error);
        m_error.reset();
        throw error;
    }
}

void JobHooks::message(const std::string& text) {
    if (m_error) return;
    // Taken outside the try, so the GIL is still held in the handler while the caught error is
    // stored.
    py::gil_scoped_acquire gil;
    try {
        m_onMessage(shownText(text));
    } catch (py::error_already_set& e) {
        m_error.emplace(std::move(e));
    }
}

void JobHooks::step(long long done, long long total) {
    // Kept before any return, so that finish knows the last count even when it is not told here.
    m_seen = done;
    m_total = total;
    if (m_error || (done % ROWS_PER_CHECK != 0 && done != total)) return;
    const Clock::time_point now = Clock::now();
    // The first count to get this far is told at once. With an interval of 0.1 s, one that comes
    // 40 ms later is passed over unless it is the total.
    const bool tell = !m_progress.is_none() && (m_told < 0 || now - m_lastTold >= m_progressInterval || done == total);
    if (!tell && (!m_mainThread || now - m_lastChecked < SIGNAL_INTERVAL)) return;
    py::gil_scoped_acquire gil;
    m_lastChecked = now;
    try {
        // A nonzero result means that a signal handler raised, as Ctrl-C's does; progress is then
        // not called.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (tell) {
            m_lastTold = now;
            m_told = done;
            m_progress(done, total);
        }
    } catch (py::error_already_set& e) {
        m_error.emplace(std::move(e));
    }
}

}  // namespace tavrolin::python
