// The exit statuses of the tavrolin command, shared by all its commands.
#pragma once

namespace tavrolin::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;     // the command ran but could not do its job
constexpr int EXIT_USAGE = 2;      // bad arguments or input files
constexpr int EXIT_DATABASE = 3;   // a database error ended the work

}  // namespace tavrolin::cli
