// tavrolin.convert_project: the convert command's job on a project, with the
// GIL released while it runs and the caller's callables as its hooks.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Arguments.h"
#include "DatabasePath.h"
#include "EngineLock.h"
#include "Errors.h"
#include "JobHooks.h"
#include "Module.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/DatabaseNames.h"
#include "tavrolin/ManyProjects.h"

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

// The request of everything but the project; `shownUomDb` the UOM
// database's name when one is given.
ConvertRequest requestOf(const py::object& uomSet, const py::object& uomDb, const py::object& ambientPressure,
                         bool dryRun, bool allowInternal, const py::object& busyTimeout, std::string& shownUomDb) {
    const int busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
    ConvertRequest request;
    request.setId = setId(uomSet);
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
    request.allowInternal = allowInternal;
    request.busyTimeoutMs = busyTimeoutMs;
    return request;
}

py::object convertProject(const py::object& project, const py::object& uomSet, const py::object& uomDb,
                          const py::object& ambientPressure, bool dryRun, const py::object& backup,
                          bool allowInternal, const py::object& busyTimeout, py::object onMessage,
                          py::object progress, const py::object& progressInterval) {
    const DatabasePath projectPath(project);
    std::string shownUomDb = projectPath.text;
    ConvertRequest request = requestOf(uomSet, uomDb, ambientPressure, dryRun, allowInternal, busyTimeout, shownUomDb);
    request.project = projectPath.bytes;
    if (!backup.is_none()) request.backup = DatabasePath(backup).bytes;

    JobHooks hooks(std::move(onMessage), std::move(progress), onMainThread(), progressIntervalOf(progressInterval));
    ConvertResult outcome;
    {
        EngineLock engine;
        py::gil_scoped_release release;
        outcome = runConvertJob(request, hooks.convertHooks());
    }
    hooks.finish();
    py::object summary = toPython(outcome.summary);
    raiseForFailure(outcome, request, shownDatabaseName(projectPath.text), shownDatabaseName(shownUomDb), summary);
    return summary;
}

// Many projects, one job each in turn (each project once, however many times
// the list names it), with the GIL released while they run;
// each project's outcome holds its summary and the error convert_project
// would raise for it. A Python error (Ctrl-C, or raised by a callable)
// stops the job under way and leaves the rest undone; it is raised once the
// jobs have closed.
py::list convertProjects(const py::iterable& projects, const py::object& uomSet, const py::object& uomDb,
                         const py::object& ambientPressure, bool dryRun, bool allowInternal,
                         const py::object& busyTimeout, py::object onMessage, py::object progress,
                         const py::object& progressInterval) {
    std::vector<DatabasePath> paths;
    for (const py::handle& project : projects) paths.emplace_back(project);
    std::string shownUomDb;
    const ConvertRequest common = requestOf(uomSet, uomDb, ambientPressure, dryRun, allowInternal, busyTimeout, shownUomDb);
    // Each project once, however many times the list names it; `first` is
    // where the list first names each.
    std::vector<std::string> names;
    std::vector<std::size_t> first, listed;
    {
        std::vector<std::string> all;
        for (const DatabasePath& path : paths) all.push_back(path.bytes);
        for (const ListedProject& p : distinctProjects(all)) {
            first.push_back(static_cast<std::size_t>(std::find(all.begin(), all.end(), p.project) - all.begin()));
            names.push_back(p.project);
            listed.push_back(p.listed);
        }
    }

    JobHooks hooks(std::move(onMessage), std::move(progress), onMainThread(), progressIntervalOf(progressInterval));
    ManyProjectsHooks many;
    many.job = hooks.convertHooks();
    many.onStart = [&](std::size_t, const std::string&) {
        if (hooks.failed()) throw std::runtime_error("stopped by an error in Python");
    };
    std::vector<ProjectJobResult> results;
    {
        EngineLock engine;
        py::gil_scoped_release release;
        results = tavrolin::convertProjects(names, common, many);
    }
    hooks.finish();
    py::object outcome = py::module_::import("tavrolin._summary").attr("ProjectOutcome");
    py::list out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ConvertResult& r = results[i].result;
        const DatabasePath& path = paths[first[i]];
        py::object summary = toPython(r.summary);
        std::error_code ec;
        const bool projectMissing = !path.server() && !std::filesystem::exists(names[i], ec);
        const std::string missing = shownDatabaseName(projectMissing || shownUomDb.empty() ? path.text : shownUomDb);
        py::object error = r.ok() ? py::none() : faultError(r.fault, missing, common.setId, summary);
        out.append(outcome(shownDatabaseName(path.text), summary, error, listed[i]));
    }
    return out;
}

}  // namespace

void addProjectRun(py::module_& m) {
    using namespace py::literals;
    m.def("convert_project", &convertProject, "project"_a, "uom_set"_a, py::kw_only(), "uom_db"_a = py::none(),
          "ambient_pressure"_a = 101325.0, "dry_run"_a = false, "backup"_a = py::none(), "allow_internal"_a = false,
          "busy_timeout"_a = 5.0, "on_message"_a = py::none(), "progress"_a = py::none(),
          "progress_interval"_a = 0.1);
    m.def("convert_projects", &convertProjects, "projects"_a, "uom_set"_a, py::kw_only(), "uom_db"_a = py::none(),
          "ambient_pressure"_a = 101325.0, "dry_run"_a = false, "allow_internal"_a = false, "busy_timeout"_a = 5.0,
          "on_message"_a = py::none(), "progress"_a = py::none(), "progress_interval"_a = 0.1);
}

}  // namespace tavrolin::python
