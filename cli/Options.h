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

// Adds --busy-timeout SECONDS (a decimal number, 0 to a day; default 5):
// how long to wait for a database that another program holds locked.
CLI::Option* addBusyTimeoutOption(CLI::App& cmd, int& milliseconds);

}  // namespace tavrolin::cli
