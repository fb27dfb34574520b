// tavrolin.convert_project: the convert command's job on a project, with the
// GIL released while it runs and the caller's callables as its hooks.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>

#include "DatabasePath.h"
#include "EngineLock.h"
#include "Errors.h"
#include "Module.h"
#include "cli/ExitStatus.h"
#include "job/Databases.h"
#include "tavrolin/ConvertJob.h"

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

// The summary as the dict of the JSON that `tavrolin convert --json` prints.
py::object toPython(const std::optional<ConvertSummary>& summary) {
    if (!summary) return py::none();
    return py::module_::import("json").attr("loads")(toJson(*summary, -1));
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

    ConvertHooks hooks() {
        ConvertHooks h;
        h.onMessage = [this](const std::string& text) { message(text); };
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
    void message(const std::string& text) {
        if (m_error) return;
        py::gil_scoped_acquire gil;
        try {
            m_onMessage(decodeText(text));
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

// Arguments in the module's own words rather than the binding's.
double number(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
        throw py::type_error(std::string(name) + " must be a number, not " + Py_TYPE(value.ptr())->tp_name);
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

std::int32_t setId(const py::handle& value) {
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        throw py::type_error(std::string("uom_set must be an int, not ") + Py_TYPE(value.ptr())->tp_name);
    int overflow = 0;
    const long long id = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || id < INT32_MIN || id > INT32_MAX)
        throw py::value_error("uom_set must fit in 32 bits");
    return static_cast<std::int32_t>(id);
}

// A refusal or failure of the job as the module's exceptions: a missing
// database as FileNotFoundError, a set the database lacks as
// UnknownUomSetError, a bad argument as ValueError, the rest as
// ProjectError with the command's exit status.
void raiseForFailure(const ConvertResult& outcome, const ConvertRequest& request, const std::string& shownProject,
                     const std::string& shownUomDb, py::object summary) {
    switch (outcome.failure) {
        case JobFailure::None: return;
        case JobFailure::NotFound: {
            std::error_code ec;
            const bool projectMissing = !std::filesystem::exists(request.project, ec);
            PyErr_SetObject(PyExc_FileNotFoundError,
                            py::make_tuple(ENOENT, "No such file", projectMissing ? shownProject : shownUomDb).ptr());
            throw py::error_already_set();
        }
        case JobFailure::UnknownUomSet: raiseUnknownUomSet(outcome.errorLine, request.setId);
        case JobFailure::InvalidRequest: throw py::value_error(outcome.errorLine);
        default: raiseProjectError(outcome.errorLine, cli::exitStatusFor(outcome.failure), std::move(summary));
    }
}

py::object convertProject(const py::object& project, const py::object& uomSet, const py::object& uomDb,
                          const py::object& ambientPressure, bool dryRun, const py::object& backup,
                          bool allowInternal, const py::object& busyTimeout, py::object onMessage,
                          py::object progress) {
    const double timeout = number(busyTimeout, "busy_timeout");
    if (!(timeout >= 0) || timeout > MAX_BUSY_TIMEOUT_S)
        throw py::value_error("busy_timeout must be 0 to 86400 seconds");
    ConvertRequest request;
    const DatabasePath projectPath(project);
    request.project = projectPath.bytes;
    request.setId = setId(uomSet);
    std::string shownUomDb = projectPath.text;
    if (!uomDb.is_none()) {
        const DatabasePath path(uomDb);
        request.uomDb = path.bytes;
        shownUomDb = path.text;
    }
    request.ambientPressure = number(ambientPressure, "ambient_pressure");
    if (!(request.ambientPressure > 0.0) || !std::isfinite(request.ambientPressure))
        throw py::value_error("ambient_pressure must be a positive number of Pa");
    request.dryRun = dryRun;
    if (!backup.is_none()) request.backup = DatabasePath(backup).bytes;
    request.allowInternal = allowInternal;
    request.busyTimeoutMs = static_cast<int>(timeout * 1000.0 + 0.5);

    py::module_ threading = py::module_::import("threading");
    const bool mainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
    PythonHooks hooks(std::move(onMessage), std::move(progress), mainThread);
    ConvertResult outcome;
    {
        EngineLock engine;
        py::gil_scoped_release release;
        outcome = runConvertJob(request, hooks.hooks());
    }
    hooks.finish();
    py::object summary = toPython(outcome.summary);
    raiseForFailure(outcome, request, job::displayName(projectPath.text), job::displayName(shownUomDb), summary);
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
