// tavrolin.copy_project and tavrolin.restore_project: the copy and restore
// commands' jobs, with the GIL released while they run and the caller's
// progress callable and Ctrl-C as their hooks.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <filesystem>

#include "Arguments.h"
#include "DatabasePath.h"
#include "Errors.h"
#include "JobHooks.h"
#include "Module.h"
#include "tavrolin/ProjectCopy.h"

namespace tavrolin::python {

namespace {

// A refusal or failure as the module's exceptions (raiseFault), a missing
// database named as the first of `names` that is missing.
void raiseForFailure(const CopyResult& outcome, const std::vector<const DatabasePath*>& names) {
    if (outcome.ok()) return;
    // The first name stands when no file proves to be missing, for instance when each name is a
    // server's.
    std::string missing = names.front()->text;
    for (const DatabasePath* name : names) {
        std::error_code ec;
        // The error_code form does not throw: a path that cannot be examined counts as missing. A
        // server's name is no file, so it is not looked up.
        if (!name->server() && !std::filesystem::exists(name->bytes, ec)) {
            missing = name->text;
            break;
        }
    }
    raiseFault(outcome.fault, missing, 0);
}

// Runs a copy or restore and gives its summary as the Python value of its JSON. The job is called
// before this returns, so it may hold the caller's request by reference, and `names` may point at
// the caller's paths.
template <typename Job>
py::object runJob(Job job, py::object progress, const py::object& progressInterval,
                  const std::vector<const DatabasePath*>& names) {
    // A bad progress interval raises here, before the job has touched a database.
    JobHooks hooks(py::none(), std::move(progress), onMainThread(), progressIntervalOf(progressInterval));
    CopyResult outcome;
    {
        // The GIL comes back at the end of this block, also when the job throws; everything after
        // it uses Python.
        py::gil_scoped_release release;
        outcome = job(hooks.copyHooks());
    }
    // Comes before the outcome is looked at: a job stopped by Ctrl-C should raise
    // KeyboardInterrupt, not the failure that the stop left in the outcome.
    hooks.finish();
    // Returns only for an outcome that is ok, which the use of the summary below relies on.
    raiseForFailure(outcome, names);
    return py::module_::import("json").attr("loads")(toJson(*outcome.summary, -1));
}

py::object copyProject(const py::object& source, const py::object& destination, const py::object& busyTimeout,
                       py::object progress, const py::object& progressInterval) {
    const DatabasePath from(source), to(destination);
    CopyRequest request;
    request.source = from.bytes;
    request.destination = to.bytes;
    request.busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
    // The source is named first, so when both files are absent the error names the source.
    return runJob([&](const CopyHooks& hooks) { return tavrolin::copyProject(request, hooks); }, std::move(progress),
                  progressInterval, {&from, &to});
}

py::object restoreProject(const py::object& project, const py::object& backup, const py::object& busyTimeout,
                          py::object progress, const py::object& progressInterval) {
    const DatabasePath target(project), from(backup);
    RestoreRequest request;
    request.project = target.bytes;
    request.from = from.bytes;
    request.busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
    // Here the project to be restored is looked for before the backup.
    return runJob([&](const CopyHooks& hooks) { return tavrolin::restoreProject(request, hooks); },
                  std::move(progress), progressInterval, {&target, &from});
}

}  // namespace

void addProjectCopy(py::module_& m) {
    using namespace py::literals;
    m.def("copy_project", &copyProject, "source"_a, "destination"_a, py::kw_only(), "busy_timeout"_a = 5.0,
          "progress"_a = py::none(), "progress_interval"_a = 0.1);
    m.def("restore_project", &restoreProject, "project"_a, "backup"_a, py::kw_only(), "busy_timeout"_a = 5.0,
          "progress"_a = py::none(), "progress_interval"_a = 0.1);
}

}  // namespace tavrolin::python
