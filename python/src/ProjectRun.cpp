// tavrolin.convert_project: the convert command's job on a project, with the
// GIL released while it runs and the caller's callables as its hooks.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>

#include "Arguments.h"
#include "DatabasePath.h"
#include "EngineLock.h"
#include "Errors.h"
#include "JobHooks.h"
#include "Module.h"
#include "job/Databases.h"
#include "tavrolin/ConvertJob.h"

namespace tavrolin::python {

namespace {

// The summary as a tavrolin.RunSummary, made from the JSON that `tavrolin
// convert --json` prints (which its to_dict() gives back).
py::object toPython(const std::optional<ConvertSummary>& summary) {
    if (!summary) return py::none();
    py::object values = py::module_::import("json").attr("loads")(toJson(*summary, -1));
    return py::module_::import("tavrolin._summary").attr("RunSummary").attr("from_dict")(values);
}

std::int32_t setId(const py::handle& value) {
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        raiseWrongType("uom_set", "an int", value);
    int overflow = 0;
    const long long id = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || id < INT32_MIN || id > INT32_MAX)
        raiseInvalidArgument("uom_set must fit in 32 bits", "uom_set", py::str(value).cast<std::string>());
    return static_cast<std::int32_t>(id);
}

// A refusal or failure of the job as the module's exceptions (raiseFault).
void raiseForFailure(const ConvertResult& outcome, const ConvertRequest& request, const std::string& shownProject,
                     const std::string& shownUomDb, py::object summary) {
    if (outcome.ok()) return;
    std::error_code ec;
    const bool projectMissing = !std::filesystem::exists(request.project, ec);
    raiseFault(outcome.fault, projectMissing ? shownProject : shownUomDb, request.setId, std::move(summary));
}

py::object convertProject(const py::object& project, const py::object& uomSet, const py::object& uomDb,
                          const py::object& ambientPressure, bool dryRun, const py::object& backup,
                          bool allowInternal, const py::object& busyTimeout, py::object onMessage,
                          py::object progress, const py::object& progressInterval) {
    const int busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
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
        raiseInvalidArgument("ambient_pressure must be a positive number of Pa", "ambient_pressure",
                             std::to_string(request.ambientPressure));
    request.dryRun = dryRun;
    if (!backup.is_none()) request.backup = DatabasePath(backup).bytes;
    request.allowInternal = allowInternal;
    request.busyTimeoutMs = busyTimeoutMs;

    JobHooks hooks(std::move(onMessage), std::move(progress), onMainThread(), progressIntervalOf(progressInterval));
    ConvertResult outcome;
    {
        EngineLock engine;
        py::gil_scoped_release release;
        outcome = runConvertJob(request, hooks.convertHooks());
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
          "busy_timeout"_a = 5.0, "on_message"_a = py::none(), "progress"_a = py::none(),
          "progress_interval"_a = 0.1);
}

}  // namespace tavrolin::python
