// The tavrolin command: its commands, parsing, and the exit status.
#include "cli/Run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "cli/ArgumentFault.h"
#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Help.h"
#include "cli/Streams.h"

#ifndef TAVROLIN_VERSION
#define TAVROLIN_VERSION "unknown"
#endif

namespace tavrolin::cli {

namespace {

// The command that ran: the deepest one parsed ("sets export").
const CLI::App& commandRun(const CLI::App& app) {
    const CLI::App* cmd = &app;
    while (!cmd->get_subcommands().empty()) cmd = cmd->get_subcommands().front();
    return *cmd;
}

// Everything the command printed reaches standard output and standard
// error, or the failure is told in one line (on standard error, when it still
// takes it): a full disk or a closed pipe must not pass as success. A reader
// that went away ends a command that only reads as it ends seq or git, with
// no word and EXIT_READER_GONE. A command that writes has finished or rolled
// back by now: a failure keeps its status, and a success whose report is
// lost says so and exits EXIT_FAILED.
int withOutputChecked(int status, const CLI::App& cmd) {
    const bool errorFailed = std::ferror(stderr) != 0;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return errorFailed && status == EXIT_OK ? EXIT_FAILED : status;
    const int error = errno;
    std::clearerr(stdout);
    if (readsOnly(cmd) && readerOfOutputGone()) return EXIT_READER_GONE;
    const std::string name = commandPath(cmd);
    std::fprintf(stderr, "tavrolin%s%s: could not write to standard output: %s%s\n", name.empty() ? "" : " ",
                 name.c_str(), error != 0 ? std::strerror(error) : "write error",
                 status == EXIT_OK && !readsOnly(cmd) ? "; the command's work is done, its report is lost" : "");
    return status == EXIT_OK ? EXIT_FAILED : status;
}

// Whether --help, --help-all or --version was given before any "--". After
// it every word is an argument, but CLI11 hands a word that a command has no
// room for back to the command line above, which takes "-V" or "--help" as
// that flag again: such a word is one too many, never a call for the
// version or help.
bool askedBeforeDashes(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") return false;
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "-V" || word == "--version") return true;
        // Short flags together ("-qV").
        if (word.size() > 2 && word[0] == '-' && word[1] != '-' &&
            (word.find('h') != std::string_view::npos || word.find('V') != std::string_view::npos))
            return true;
    }
    return false;
}

}  // namespace

void declareCli(CLI::App& app, int& status) {
    resetQuiet();
    // Set first: every command takes the formatter, and with it the notes
    // that its options declare.
    app.formatter(std::make_shared<CommandHelp>());
    app.name("tavrolin");
    app.description("Unit conversion of process-engineering project databases.");
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "Show this help and exit");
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
    addQuietFlags(app);
    onlyReads(app);  // --help and --version
}

int runCli(int argc, const char* const* argv) {
    CLI::App app;
    int status = EXIT_OK;
    declareCli(app, status);
    const auto refuse = [&](const CLI::ParseError& e) {
        const ArgumentFault fault = explainArgumentFault(app, argc, argv, e);
        std::fprintf(stderr, "tavrolin: %s (see '%s')\n", fault.line.c_str(), fault.help.c_str());
        return EXIT_USAGE;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return askedBeforeDashes(argc, argv) ? withOutputChecked(app.exit(e), app) : refuse(e);
    } catch (const CLI::CallForAllHelp& e) {
        return askedBeforeDashes(argc, argv) ? withOutputChecked(app.exit(e), app) : refuse(e);
    } catch (const CLI::CallForVersion& e) {
        return askedBeforeDashes(argc, argv) ? withOutputChecked(app.exit(e), app) : refuse(e);
    } catch (const CLI::ParseError& e) {
        return refuse(e);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrolin: %s\n", e.what());
        return withOutputChecked(EXIT_FAILED, commandRun(app));
    }
    return withOutputChecked(status, commandRun(app));
}

}  // namespace tavrolin::cli
