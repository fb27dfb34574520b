// tavrolin.convert_project: the convert command's job on a project, with the
// GIL released while it runs and the caller's callables as its hooks.
#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>

#include "DatabasePath.h"
#include "EngineLock.h"
#include "Errors.h"
#include "Module.h"
#include "cli/ConvertJob.h"
#include "records/UOMDefaultsSet.h"

namespace tavrolin::python {

namespace {

using Clock = std::chrono::steady_clock;

// How often the run looks at Python: for Ctrl-C, and to report progress.
constexpr long long ROWS_PER_CHECK = 256;
constexpr auto SIGNAL_INTERVAL = std::chrono::milliseconds(50);
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

py::str decodeText(const std::string& utf8) {
    PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::object toPython(const nlohmann::json& summary) {
    if (summary.is_null()) return py::none();
    return py::module_::import("json").attr("loads")(
        summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// What the run's hooks share with the caller. The hooks run on the caller's
// thread with the GIL released; each takes the GIL for the time it spends
// in Python. The first Python error (Ctrl-C's KeyboardInterrupt, or one
// raised by a callable) stops the run and is raised once it has closed.
class PythonHooks {
public:
    // `mainThread`: the run is on Python's main thread, the only one that
    // runs signal handlers, so the only one that looks for Ctrl-C.
    PythonHooks(py::object onMessage, py::object progress, bool mainThread)
        : m_onMessage(std::move(onMessage)), m_progress(std::move(progress)), m_mainThread(mainThread) {}

    cli::ConvertHooks hooks() {
        cli::ConvertHooks h;
        h.onMessage = [this](const CString& text) { message(text); };
        h.onProgress = [this](long long done, long long total) { step(done, total); };
        h.stopRequested = [this] { return m_error.has_value(); };
        return h;
    }

    // With the GIL held, after the run: the last progress not yet told, then
    // the error that stopped the run, if any.
    void finish() {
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

private:
    void message(const CString& text) {
        if (m_error) return;
        py::gil_scoped_acquire gil;
        try {
            m_onMessage(decodeText(text.toUtf8()));
        } catch (py::error_already_set& e) {
            m_error.emplace(std::move(e));
        }
    }

    void step(long long done, long long total) {
        m_seen = done;
        m_total = total;
        if (m_error || (done % ROWS_PER_CHECK != 0 && done != total)) return;
        const Clock::time_point now = Clock::now();
        const bool tell = !m_progress.is_none() && (now - m_lastTold >= PROGRESS_INTERVAL || done == total);
        if (!tell && (!m_mainThread || now - m_lastChecked < SIGNAL_INTERVAL)) return;
        py::gil_scoped_acquire gil;
        m_lastChecked = now;
        try {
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

    py::object m_onMessage;
    py::object m_progress;
    bool m_mainThread;
    std::optional<py::error_already_set> m_error;
    long long m_seen = -1, m_told = -1, m_total = 0;
    Clock::time_point m_lastTold{}, m_lastChecked{};
};

// The longest wait for another program's lock that the command takes.
constexpr double MAX_BUSY_TIMEOUT_S = 24 * 3600;

py::object convertProject(const py::object& project, std::int32_t uomSet, const py::object& uomDb,
                          double ambientPressure, bool dryRun, const py::object& backup, bool allowInternal,
                          double busyTimeout, py::object onMessage, py::object progress) {
    if (!(busyTimeout >= 0) || busyTimeout > MAX_BUSY_TIMEOUT_S)
        throw py::value_error("busy_timeout must be 0 to 86400 seconds");
    cli::ConvertRequest request;
    request.project = DatabasePath(project).bytes;
    request.setId = uomSet;
    if (!uomDb.is_none()) request.uomDb = DatabasePath(uomDb).bytes;
    request.ambientPressure = ambientPressure;
    request.dryRun = dryRun;
    if (!backup.is_none()) request.backup = DatabasePath(backup).bytes;
    request.allowInternal = allowInternal;
    request.busyTimeoutMs = static_cast<int>(busyTimeout * 1000.0 + 0.5);

    py::module_ threading = py::module_::import("threading");
    const bool mainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
    PythonHooks hooks(std::move(onMessage), std::move(progress), mainThread);
    cli::ConvertOutcome outcome;
    {
        EngineLock engine;
        py::gil_scoped_release release;
        // The library keeps the last UOM set it loaded, by id alone; a run of
        // this process must read its set from its own UOM database afresh.
        releaseUOMSetCache();
        outcome = cli::runConvertJob(request, hooks.hooks());
    }
    hooks.finish();
    py::object summary = toPython(outcome.summary);
    if (outcome.status != 0) raiseProjectError(outcome.errorLine, outcome.status, summary);
    return summary;
}

}  // namespace

void addProjectRun(py::module_& m) {
    using namespace py::literals;
    m.def("convert_project", &convertProject, "project"_a, "uom_set"_a, py::kw_only(), "uom_db"_a = py::none(),
          "ambient_pressure"_a = 101325.0, "dry_run"_a = false, "backup"_a = py::none(), "allow_internal"_a = false,
          "busy_timeout"_a = 5.0, "on_message"_a = py::none(), "progress"_a = py::none());
}

}  // namespace tavrolin::python
