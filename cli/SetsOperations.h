// The commands of `tavrolin sets DB` that change or move sets: export,
// import, copy and delete, each thin over the job library's UomSets.h.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace tavrolin::cli {

// Adds them to `sets`, whose positional DB is `db`; the one that runs stores
// the exit status.
void addSetsOperations(CLI::App& sets, const std::shared_ptr<std::string>& db, int& status);

}  // namespace tavrolin::cli
