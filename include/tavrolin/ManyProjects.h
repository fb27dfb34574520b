// Converting many projects: each project its own checked job (its lock, its
// check before writing, its run and counts), one after the other in this
// process, a project that is refused or fails stopping none of the others.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

// One project's own result.
struct ProjectJobResult {
    std::string project;  // as given, shown without password
    ConvertResult result;
    std::size_t listed = 1;  // how many times the list named it; converted once
};

// A project of a list, and how many times the list names it.
struct ListedProject {
    std::string project;  // as the list first names it
    std::size_t listed = 1;
};

// Each project of `projects` once, in the order of its first naming: a file
// is known by its canonical path (so "p.db" and "./p.db" are one project),
// a server's project by its text.
TAVROLIN_JOB_API std::vector<ListedProject> distinctProjects(const std::vector<std::string>& projects);

struct ManyProjectsHooks {
    // The hooks of each project's job.
    ConvertHooks job;
    // Before each project's job, with its place in the list.
    std::function<void(std::size_t index, const std::string& project)> onStart;
    // After each project's job.
    std::function<void(std::size_t index, const ProjectJobResult& done)> onDone;
};

// Converts each of `projects` with the request `common` (its `project`
// ignored), each project once however many times the list names it
// (distinctProjects); the results, and the hooks' indexes, follow that list. A backup names one file, so `common.backup` given refuses every
// project (InvalidRequest), writing nothing. A job hook that throws stops
// that project's job as ConvertHooks says; onStart or onDone throwing stops
// the projects not yet begun, whose results say Stopped with the
// exception's text. Never throws.
TAVROLIN_JOB_API std::vector<ProjectJobResult> convertProjects(const std::vector<std::string>& projects,
                                                               const ConvertRequest& common,
                                                               const ManyProjectsHooks& hooks = {});

}  // namespace tavrolin
