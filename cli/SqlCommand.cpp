// tavrolin sql: a project read in the units of a UOM set without rewriting
// it, through SQL. `sql view` prints or makes a view of TblFieldData as a run
// into the set would leave it, over the functions of the SQLite extension.
#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "tavrolin/ProjectView.h"

namespace tavrolin::cli {

namespace {

struct ViewArgs {
    ProjectViewRequest request;
    bool create = false;
};

int runView(const ViewArgs& args) {
    const ProjectViewResult r = args.create ? createProjectView(args.request) : projectViewSql(args.request);
    if (!r.ok()) {
        std::fprintf(stderr, "tavrolin sql view: %s\n", r.errorLine.c_str());
        return exitStatusFor(r.failure);
    }
    if (args.create)
        std::fprintf(stderr, "Created view %s in %s (read it with the extension libtavrolin_sqlite loaded)\n",
                     r.name.c_str(), args.request.project.c_str());
    else
        std::fputs(r.sql.c_str(), stdout);
    return EXIT_OK;
}

}  // namespace

void addSqlCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "sql", "Read a project in the units of any UOM set through SQL, without rewriting it: 'sql view PROJECT' "
               "prints, or with --create makes, a view of TblFieldData as a run into the set would leave it");
    auto action = std::make_shared<std::string>();
    auto args = std::make_shared<ViewArgs>();
    ProjectViewRequest& r = args->request;
    cmd->add_option("ACTION", *action, "view: a view of PROJECT in UOM set ID")
        ->required()
        ->check(CLI::IsMember({"view"}))
        ->type_name("");
    cmd->add_option("PROJECT", r.project, "The project database (a SQLite file)")->required()->type_name("");
    CLI::Option* set =
        addIntegerOption(*cmd, "--set", r.setId, "view: the UOM set id to read the project in (a decimal integer)");
    cmd->add_option("--uom-db", r.uomDb, "view: the database holding TblUOMSetDetail (default: PROJECT)")
        ->type_name("DB");
    addAmbientPressureOption(*cmd, r.ambientPressure);
    cmd->add_option("--name", r.name, "view: the view's name (default: TblFieldData_Set<ID>)")->type_name("NAME");
    cmd->add_flag("--create", args->create,
                  "view: make the view in PROJECT, in one transaction; a name that is taken is refused");
    addBusyTimeoutOption(*cmd, r.busyTimeoutMs);
    cmd->footer(
        "tavrolin sql view PROJECT --set ID [--uom-db DB] [--name NAME] [--create]: every column of "
        "TblFieldData, with DoubleValue, LongValue and UOM as the run would write them: the same rows left alone, "
        "the first field library row of a type, the first set row of a type, gauge units against the ambient "
        "pressure, integers as the run stores them and the no-value mark 1e35 kept. The set's rows and the ambient "
        "pressure are written into the view; make it again after changing the set. Reading the view needs the "
        "SQLite extension libtavrolin_sqlite.so, installed beside the libraries (sqlite3: .load "
        "libtavrolin_sqlite).");
    cmd->callback([args, set, &status] {
        if (set->count() == 0) {
            std::fprintf(stderr, "tavrolin sql: view needs --set ID (see 'tavrolin sql --help')\n");
            status = EXIT_USAGE;
            return;
        }
        status = runView(*args);
    });
}

}  // namespace tavrolin::cli
