// The tavrolin command: a host of the conversion library for the shell.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    using namespace tavrolin::cli;
    CLI::App app{"Unit conversion of process-engineering project databases.", "tavrolin"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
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
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // An unknown first word is reported as such, not as a missing command.
        std::string what = e.what();
        if (argc > 1 && argv[1][0] != '-') {
            bool known = false;
            for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
            if (!known) what = std::string("unknown command '") + argv[1] + "'";
        }
        std::fprintf(stderr, "tavrolin: %s (see 'tavrolin --help')\n", what.c_str());
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrolin: %s\n", e.what());
        return EXIT_FAILED;
    }
    return status;
}
