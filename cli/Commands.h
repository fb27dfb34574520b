// The subcommands of the tavrolin command. Each registers itself on the
// application and, when it runs, stores the process's exit status.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/ExitStatus.h"

namespace tavrolin::cli {

void addUnitsCommand(CLI::App& app, int& status);
void addValueCommand(CLI::App& app, int& status);
void addConvertCommand(CLI::App& app, int& status);
void addSetsCommand(CLI::App& app, int& status);
void addShowCommand(CLI::App& app, int& status);
void addDemoCommand(CLI::App& app, int& status);
void addCopyCommand(CLI::App& app, int& status);
void addRestoreCommand(CLI::App& app, int& status);
void addSqlCommand(CLI::App& app, int& status);

}  // namespace tavrolin::cli
