// The tavrolin command: its commands, parsing, and the exit status.
#include "cli/Run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/ArgumentFault.h"
#include "cli/Commands.h"

#ifndef TAVROLIN_VERSION
#define TAVROLIN_VERSION "unknown"
#endif

namespace tavrolin::cli {

namespace {

// Everything the command printed reaches standard output and standard
// error, or the failure is told in one line (on standard error, when it still
// takes it): a full disk or a closed pipe must not pass as success.
int withOutputChecked(int status) {
    const bool errorFailed = std::ferror(stderr) != 0;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return errorFailed && status == EXIT_OK ? EXIT_FAILED : status;
    const int error = errno;
    std::fprintf(stderr, "tavrolin: could not write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    std::clearerr(stdout);
    return status == EXIT_OK ? EXIT_FAILED : status;
}

}  // namespace

void declareCli(CLI::App& app, int& status) {
    app.name("tavrolin");
    app.description("Unit conversion of process-engineering project databases.");
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    app.set_version_flag("-V,--version", std::string("tavrolin ") + TAVROLIN_VERSION, "Show the version and exit");
    addUnitsCommand(app, status);
    addValueCommand(app, status);
    addConvertCommand(app, status);
    addSetsCommand(app, status);
    addShowCommand(app, status);
    addDemoCommand(app, status);
    addCopyCommand(app, status);
    addRestoreCommand(app, status);
    addSqlCommand(app, status);
}

int runCli(int argc, const char* const* argv) {
    CLI::App app;
    int status = EXIT_OK;
    declareCli(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::ParseError& e) {
        const ArgumentFault fault = explainArgumentFault(app, argc, argv, e);
        std::fprintf(stderr, "tavrolin: %s (see '%s')\n", fault.line.c_str(), fault.help.c_str());
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrolin: %s\n", e.what());
        return withOutputChecked(EXIT_FAILED);
    }
    return withOutputChecked(status);
}

}  // namespace tavrolin::cli
