// The tavrolin command: its commands, parsing, and the exit status.
#include "cli/Run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/Commands.h"

#ifndef TAVROLIN_VERSION
#define TAVROLIN_VERSION "unknown"
#endif

namespace tavrolin::cli {

namespace {

// The command that `argv` names, if any: the first word that is one, and
// within it the first later word that is one of its own (`sets DB import`).
const CLI::App* namedCommand(const CLI::App& app, int argc, const char* const* argv) {
    const CLI::App* named = nullptr;
    const CLI::App* within = &app;
    for (int i = 1; i < argc; ++i) {
        for (const CLI::App* sub : within->get_subcommands({})) {
            if (!sub->check_name(argv[i])) continue;
            named = within = sub;
            break;
        }
    }
    return named;
}

// "sets DB import": the command's name after those it belongs to, each
// with the positionals it takes before its own commands.
std::string fullName(const CLI::App* command) {
    std::string name = command->get_name();
    for (const CLI::App* parent = command->get_parent(); parent != nullptr && parent->get_parent() != nullptr;
         parent = parent->get_parent()) {
        std::string before = parent->get_name();
        for (const CLI::Option* positional : parent->get_options([](const CLI::Option* o) { return o->get_positional(); }))
            before += " " + positional->get_name();
        name = before + " " + name;
    }
    return name;
}

// Everything the command printed reaches standard output, or the failure is
// told in one line: a full disk or a closed pipe must not pass as success.
int withOutputChecked(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int error = errno;
    std::fprintf(stderr, "tavrolin: could not write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    std::clearerr(stdout);
    return status == EXIT_OK ? EXIT_FAILED : status;
}

}  // namespace

int runCli(int argc, const char* const* argv) {
    CLI::App app{"Unit conversion of process-engineering project databases.", "tavrolin"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    app.set_version_flag("--version", std::string("tavrolin ") + TAVROLIN_VERSION, "Show the version and exit");
    int status = EXIT_OK;
    addUnitsCommand(app, status);
    addValueCommand(app, status);
    addConvertCommand(app, status);
    addSetsCommand(app, status);
    addShowCommand(app, status);
    addDemoCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return withOutputChecked(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        std::string help = "tavrolin --help";
        if (const CLI::App* command = namedCommand(app, argc, argv)) {
            help = "tavrolin " + fullName(command) + " --help";
        } else if (argc > 1 && argv[1][0] != '-') {
            // An unknown first word is reported as such, not as a missing command.
            what = std::string("unknown command '") + argv[1] + "'";
        }
        std::fprintf(stderr, "tavrolin: %s (see '%s')\n", what.c_str(), help.c_str());
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrolin: %s\n", e.what());
        return withOutputChecked(EXIT_FAILED);
    }
    return withOutputChecked(status);
}

}  // namespace tavrolin::cli
