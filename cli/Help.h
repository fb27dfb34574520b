// The help of the command and of each of its commands, `--help`, written
// from what they declare: a usage line, the arguments and options with their
// value names, choices and defaults, the commands within, and for the command
// itself the exit statuses. None of CLI11's own layout.
#pragma once

#include <string>

#include "cli/Declaration.h"

namespace tavrolin::cli {

class CommandHelp : public DeclaringFormatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

// The usage of `cmd`, "tavrolin show PROJECT [--limit N] ...", as one line.
std::string usageLine(const CLI::App& cmd);

}  // namespace tavrolin::cli
