// Many projects, one checked job each, one after the other.
#include "tavrolin/ManyProjects.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "job/Databases.h"
#include "job/HookCall.h"
#include "job/Stop.h"
#include "tavrolin/DatabaseNames.h"

namespace tavrolin {

namespace {

// Runs one conversion job after another and collects one result for each distinct project, in the
// order the list first names them. Each job takes a copy of the common request with its own
// project's name put in. A job that fails leaves the later ones to run, while a failed hook leaves
// its text in hookFailure, and the projects after it are then answered as stopped.
constexpr auto refused = &job::stopped<ConvertResult>;

}  // namespace

// Keeps the first spelling of a project and counts later ones into it: where a.db exists, {a.db,
// ./a.db, b.db} gives a.db listed 2 and b.db listed 1.
std::vector<ListedProject> distinctProjects(const std::vector<std::string>& projects) {
    const auto identity = [](const std::string& name) {
        if (isServerAddress(name)) return name;
        std::error_code failed;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(name, failed);
        return failed ? name : canonical.string();
    };
    std::vector<ListedProject> kept;
    std::unordered_map<std::string, std::size_t> seen;
    for (const std::string& name : projects) {
        // kept.size() is the index a new name will take, so it is read before push_back; for a
        // name seen before, at->second is the earlier entry.
        const auto [at, added] = seen.try_emplace(identity(name), kept.size());
        if (added)
            kept.push_back({name, 1});
        else
            ++kept[at->second].listed;
    }
    return kept;
}

std::vector<ProjectJobResult> convertProjects(const std::vector<std::string>& listed, const ConvertRequest& common,
                                              const ManyProjectsHooks& hooks) {
    const std::vector<ListedProject> projects = distinctProjects(listed);
    std::vector<ProjectJobResult> results;
    results.reserve(projects.size());
    std::optional<std::string> hookFailure;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        ProjectJobResult done{job::displayName(projects[i].project), {}, projects[i].listed};
        if (common.backup) {
            done.result = refused(job::stopWith(
                JobFailure::InvalidRequest,
                job::words(Parameter::Backup, " names one file, so it takes one project; back up each project with "
                                              "a job of its own"),
                Parameter::Backup, *common.backup));
        } else if (hookFailure ||
                   (hooks.onStart && !job::callHook("onStart", [&] { hooks.onStart(i, done.project); }, hookFailure))) {
            // hookFailure holds a text by now, from an earlier hook or from the onStart just
            // called.
            job::Stop stop{JobFailure::Stopped, "not converted: the conversion of many projects was stopped: " + *hookFailure};
            stop.fault.value = *hookFailure;
            done.result = refused(stop);
        } else {
            ConvertRequest request = common;
            request.project = projects[i].project;
            done.result = runConvertJob(request, hooks.job);
        }
        results.push_back(std::move(done));
        // The result is stored first, so results.back() is project i's. Refused projects reach
        // onDone too, as long as no hook has failed.
        if (hooks.onDone && !hookFailure) job::callHook("onDone", [&] { hooks.onDone(i, results.back()); }, hookFailure);
    }
    return results;
}

}  // namespace tavrolin
