// The subcommands of the tavrolin command. Each registers itself on the
// application and, when it runs, stores the process's exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace tavrolin::cli {

// Exit statuses shared by all commands.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;     // the command ran but could not do its job
constexpr int EXIT_USAGE = 2;      // bad arguments or input files
constexpr int EXIT_DATABASE = 3;   // a database error ended the work

void addUnitsCommand(CLI::App& app, int& status);
void addValueCommand(CLI::App& app, int& status);
void addConvertCommand(CLI::App& app, int& status);
void addSetsCommand(CLI::App& app, int& status);
void addShowCommand(CLI::App& app, int& status);
void addDemoCommand(CLI::App& app, int& status);

}  // namespace tavrolin::cli
