// The tavrolin command as a function: what main runs, and what tests and
// fuzz targets call in-process.
#pragma once

#include <CLI/CLI.hpp>

namespace tavrolin::cli {

// Declares the whole command on `app`: its name, options and commands, each
// command storing its exit status in `status` when it runs. What runCli
// parses with, and what the help, the man page and the bash completion are
// written from (cli/Declaration.h reads it back).
void declareCli(CLI::App& app, int& status);

// Parses `argv` (argv[0] is the program name), runs the command it names and
// returns the exit status (cli/ExitStatus.h). Prints on standard output and
// standard error as the command does.
int runCli(int argc, const char* const* argv);

}  // namespace tavrolin::cli
