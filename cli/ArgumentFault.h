// What is wrong with a command line that CLI11 refused, told in the
// command's own words: the unknown command or option by name with "did you
// mean", a missing value, a value given twice, a word too many.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace tavrolin::cli {

struct ArgumentFault {
    std::string line;  // one line without the program's name, e.g. "unknown option '--sett' of convert; ..."
    std::string help;  // the help to read: "tavrolin convert --help", or "tavrolin --help"
};

// Reads `argv` against the commands and options that `app` declares and
// names the first word that does not fit, in the order given. When every word
// fits, the line tells `error` in our words (the options' own checks, e.g.
// "--set: '0x3' is not a decimal integer", keep their text). Never CLI11's
// own wording.
ArgumentFault explainArgumentFault(const CLI::App& app, int argc, const char* const* argv,
                                   const CLI::ParseError& error);

// The line for a command of `cmd`'s own, `inner`, named where `cmd`'s value
// number `given` (from 0) was expected: "'export' is out of place: DB was
// expected there, ...; the command comes after it: 'tavrolin sets DB export
// ...'". `cmd` has required positionals.
std::string commandOutOfPlace(const CLI::App& cmd, const CLI::App& inner, std::size_t given);

}  // namespace tavrolin::cli
