// The tavrolin command as a function: what main runs, and what tests and
// fuzz targets call in-process.
#pragma once

namespace tavrolin::cli {

// Parses `argv` (argv[0] is the program name), runs the command it names and
// returns the exit status (cli/ExitStatus.h). Prints on standard output and
// standard error as the command does.
int runCli(int argc, const char* const* argv);

}  // namespace tavrolin::cli
