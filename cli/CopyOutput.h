// What tavrolin copy and tavrolin restore share: their output options, the
// progress bar while the job runs, and the line or summary at the end.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "tavrolin/ProjectCopy.h"

namespace tavrolin::cli {

struct CopyOutput {
    bool json = false;
};

// Adds --json (-q/--quiet is every command's).
void addCopyOutputOptions(CLI::App& cmd, CopyOutput& out);

// A database name or table for the terminal.
std::string shownText(const std::string& utf8);

// The table names' column in summaries, wide enough for the longest.
constexpr int TABLE_WIDTH = 16;

// Runs `job` with a progress bar and prints, on success, the JSON summary
// (--json) or `print`'s lines on standard output, and the columns left out
// as a warning; the exit status.
int runCopyJob(const char* command, const CopyOutput& out, const std::function<CopyResult(const CopyHooks&)>& job,
               const std::function<void(const CopySummary&)>& print);

}  // namespace tavrolin::cli
