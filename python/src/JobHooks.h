// The hooks of a job that the module runs with the GIL released: the
// caller's callables for messages and progress, and Ctrl-C, each reached
// with the GIL taken for the time spent in Python.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>
#include <string>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/ProjectCopy.h"

namespace tavrolin::python {

namespace py = pybind11;

// What a job's hooks share with the caller. The hooks run on the caller's
// thread with the GIL released. The first Python error (Ctrl-C's
// KeyboardInterrupt, or one raised by a callable) stops the job and is
// raised once it has closed.
class JobHooks {
public:
    using Clock = std::chrono::steady_clock;

    // `onMessage` and `progress` may be None. `mainThread`: the job is on
    // Python's main thread, the only one that runs signal handlers, so the
    // only one that looks for Ctrl-C.
    // `progressInterval`: the least time between two calls of `progress`
    // (the last is told whatever the time).
    JobHooks(py::object onMessage, py::object progress, bool mainThread, Clock::duration progressInterval)
        : m_onMessage(std::move(onMessage)), m_progress(std::move(progress)), m_mainThread(mainThread),
          m_progressInterval(progressInterval) {}

    ConvertHooks convertHooks();
    CopyHooks copyHooks();

    // With the GIL held, after the job: the last progress not yet told, then
    // the error that stopped the job, if any.
    void finish();
    // A Python error has stopped the job (any thread).
    bool failed() const { return m_error.has_value(); }

private:

    void message(const std::string& text);
    void step(long long done, long long total);

    py::object m_onMessage;
    py::object m_progress;
    bool m_mainThread;
    Clock::duration m_progressInterval;
    std::optional<py::error_already_set> m_error;
    long long m_seen = -1, m_told = -1, m_total = 0;
    Clock::time_point m_lastTold{}, m_lastChecked{};
};

// Whether the calling thread is Python's main thread (GIL held).
bool onMainThread();

// progress_interval in seconds, as a duration: a number 0 or above.
JobHooks::Clock::duration progressIntervalOf(const py::handle& seconds);

}  // namespace tavrolin::python
