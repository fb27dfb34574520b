// Options whose values the command parses itself, strictly and in the C form
// whatever the locale: decimal integers, decimal numbers, digit counts.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace tavrolin::cli {

// Adds an option whose value must be a whole decimal integer within
// [min, max] ("", "0x3", " 3" and "3.0" are refused).
CLI::Option* addIntegerOption(CLI::App& cmd, const std::string& name, long long& target, long long min,
                              long long max, const std::string& description);
CLI::Option* addIntegerOption(CLI::App& cmd, const std::string& name, std::int32_t& target,
                              const std::string& description);

// Adds an option whose value must be a finite decimal number.
CLI::Option* addNumberOption(CLI::App& cmd, const std::string& name, double& target, const std::string& description);

// Adds --ambient-pressure PA: a finite decimal number of Pa (default
// 101325), what gauge units are referred to. A value above 0 and below
// 1,000 Pa or above 10 MPa is taken as given, with a warning on standard
// error ("tavrolin COMMAND: warning: ...", unless --quiet) that the option
// takes Pa: 14.7 is psia typed where Pa is meant. Zero and negative values
// are left to the command, which refuses them.
CLI::Option* addAmbientPressureOption(CLI::App& cmd, double& pascals);

// Adds --busy-timeout SECONDS (a decimal number, 0 to a day; default 5):
// how long to wait for a database that another program holds locked.
CLI::Option* addBusyTimeoutOption(CLI::App& cmd, int& milliseconds);

}  // namespace tavrolin::cli
