// Which stream carries what: what a command is asked for (tables, values,
// previews, summaries, reports, JSON) goes to standard output; progress,
// warnings and errors to standard error. --quiet leaves only the errors.
#pragma once

#include <CLI/CLI.hpp>

namespace tavrolin::cli {

// True once -q/--quiet was given to the command now parsed; cleared by
// resetQuiet() before each command line is read.
bool quiet();
void resetQuiet();

// Adds -q/--quiet to `cmd` and to every command below it. The flag is read
// as soon as it is parsed, so that the checks of options given before it
// (a warning on --ambient-pressure) already honour it.
void addQuietFlags(CLI::App& cmd);

// A warning or a line of progress on standard error, unless --quiet: printf
// arguments.
[[gnu::format(printf, 1, 2)]] void warn(const char* format, ...);

// True when the reader of standard output has gone away (a pipe or socket
// closed at its other end), as against a full disk or another failed write.
bool readerOfOutputGone();

}  // namespace tavrolin::cli
