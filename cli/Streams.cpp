// The command's quiet state, its warnings, and what a failed standard output
// means.
#include "cli/Streams.h"

#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace tavrolin::cli {

namespace {

// One command line is read and run at a time, in the process or by a host
// that calls runCli.
bool g_quiet = false;

}  // namespace

bool quiet() { return g_quiet; }

void resetQuiet() { g_quiet = false; }

void addQuietFlags(CLI::App& cmd) {
    if (cmd.get_parent() != nullptr)
        cmd.add_flag_callback("-q,--quiet", [] { g_quiet = true; },
                              "Print only errors: no progress, no warnings, and no report of a write that succeeded")
            ->trigger_on_parse();
    for (CLI::App* sub : cmd.get_subcommands([](const CLI::App*) { return true; })) addQuietFlags(*sub);
}

void warn(const char* format, ...) {
    if (g_quiet) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool readerOfOutputGone() {
    // A pipe with no reader left polls as an error, a socket shut down as a
    // hang-up; a file on a full disk polls as writable.
    pollfd fd{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace tavrolin::cli
