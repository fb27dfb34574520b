// `tavrolin convert P1 P2 ...`: many projects, each an independent job (with
// its own lock, check and counts), and one table (or one JSON array) of what
// became of each. One at a time they are the library's convertProjects in
// this process; N side by side, a process of their own each, since the
// library's state is the process's.
#pragma once

#include <string>
#include <vector>

#include "tavrolin/ConvertJob.h"

namespace tavrolin::cli {

struct ManyProjects {
    std::vector<std::string> projects;  // names or URIs, in the order given, each once
    std::vector<std::size_t> listed;    // how many times each was named (empty: once each)
    // The options every project's job takes, as the command's own arguments
    // (without PROJECT, --projects and --jobs).
    std::vector<std::string> options;
    // The same as a request, for the jobs of this process.
    ConvertRequest request;
    int jobs = 1;
    bool json = false;
    bool quiet = false;
};

// Runs the jobs; the exit status is the worst of theirs (3 over 2 over 1
// over 0). One project that fails does not stop the others.
int convertManyProjects(const ManyProjects& batch);

// The lines of a --projects file: one name or URI a line; blank lines and
// lines that begin with '#' are skipped, and a line is taken as it is
// otherwise (no trimming: a name may hold blanks). "" and the line when the
// file cannot be read.
std::string readProjectList(const std::string& path, std::vector<std::string>& projects);

}  // namespace tavrolin::cli
