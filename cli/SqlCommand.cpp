// tavrolin sql: a project read in the units of a UOM set without rewriting
// it, through SQL. `sql view` prints or makes a view of TblFieldData as a run
// into the set would leave it, over the functions of the SQLite extension;
// `sql install` and `sql uninstall` put the same conversions on a PostgreSQL
// server as plain SQL and PL/pgSQL functions.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Options.h"
#include "cli/Streams.h"
#include "tavrolin/Database.h"
#include "tavrolin/ProjectView.h"
#include "tavrolin/SqlFunctions.h"

namespace tavrolin::cli {

namespace {

// Gathers one set of options for three actions and sends them down one of two paths. The callback
// in addSqlCommand checks the combinations that the parser cannot, then calls runFunctions to
// install or uninstall the server functions, or runView to print or create a view. Most options
// are bound straight to the fields of `request`, so it is ready for the library once parsed; the
// schema is kept beside it because both paths need it. Errors go to standard error, while standard
// output carries the view's SQL or a confirmation.
struct ViewArgs {
    ProjectViewRequest request;
    bool create = false;
    std::string schema = "tavrolin";
};

int runFunctions(const std::string& action, const ViewArgs& args) {
    SqlFunctionsRequest r;
    // DATABASE is one positional for all three actions and is stored in the view request, so the
    // server's URI is taken from there.
    r.database = args.request.project;
    r.schema = args.schema;
    r.busyTimeoutMs = args.request.busyTimeoutMs;
    // Anything but "install" uninstalls. That holds because the parser admits only three words and
    // the callback has already sent "view" elsewhere.
    const bool install = action == "install";
    const SqlFunctionsResult result = install ? installSqlFunctions(r) : uninstallSqlFunctions(r);
    if (!result.ok()) {
        std::fprintf(stderr, "tavrolin sql %s: %s\n", action.c_str(), result.errorLine.c_str());
        return exitStatusFor(result.failure);
    }
    // Both formats take the version and then the schema, so they can share one argument list; a
    // change to one must keep that order.
    if (!quiet())
        std::printf(install ? "Installed the tavrolin %s functions in schema %s\n"
                            : "Removed the tavrolin %s functions of schema %s\n",
                    result.version.c_str(), r.schema.c_str());
    return EXIT_OK;
}

int runView(const ViewArgs& args) {
    // Both calls take the same request and return the same kind of result, so the error handling
    // below serves printing and creating alike.
    const ProjectViewResult r = args.create ? createProjectView(args.request) : projectViewSql(args.request);
    if (!r.ok()) {
        // What to do about it, in the command's own options.
        const char* hint = r.failure == JobFailure::Exists ? " (name it with --name)"
                           : r.failure == JobFailure::NotFound && r.functions == ViewFunctions::InstalledSchema
                               ? " (with 'tavrolin sql install URI', or --schema)"
                               : "";
        // The hint follows the library's own message on the same line. NotFound by itself is not
        // enough for the install hint: the view must also be one that relies on functions
        // installed in a schema, since otherwise installing them would not help.
        std::fprintf(stderr, "tavrolin sql view: %s%s\n", r.errorLine.c_str(), hint);
        return exitStatusFor(r.failure);
    }
    // After creating a view only a confirmation is printed, which --quiet drops. The SQL of a view
    // that is not created is the result itself, so it is printed even under --quiet.
    if (args.create) {
        if (!quiet())
            std::printf("Created view %s in %s%s\n", r.name.c_str(), CDaoDatabase::DisplayName(args.request.project).c_str(),
                        r.functions == ViewFunctions::SqliteExtension ? " (read it with the extension libtavrolin_sqlite loaded)" : "");
    }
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
    // A shorthand for binding the options below. It points into the object that `args` owns, which
    // the callback keeps alive after this function returns, so the references held by CLI11 stay
    // valid.
    ProjectViewRequest& r = args->request;
    // The membership check fails the parse for any other word, so the callback never sees an
    // unknown action.
    cmd->add_option("ACTION", *action,
                    "view: a view of the project DATABASE in UOM set ID; install, uninstall: the functions on the "
                    "PostgreSQL server DATABASE")
        ->required()
        ->check(CLI::IsMember({"view", "install", "uninstall"}))
        ->type_name("");
    cmd->add_option("DATABASE", r.project,
                    "view: the project (a SQLite file or a postgresql:// URI); install, uninstall: a postgresql:// URI")
        ->required()
        ->type_name("");
    // Not marked as required, because install and uninstall take no set; the callback asks for it
    // when the action is view. The pointer is kept to tell whether it was given.
    CLI::Option* set =
        addIntegerOption(*cmd, "--set", r.setId, "view: the UOM set id to read the project in (a decimal integer)");
    cmd->add_option("--uom-db", r.uomDb, "view: the database holding TblUOMSetDetail (default: PROJECT)")
        ->type_name("DB");
    addAmbientPressureOption(*cmd, r.ambientPressure);
    cmd->add_option("--name", r.name, "view: the view's name (default: TblFieldData_Set<ID>)")->type_name("VIEW");
    cmd->add_flag("--create", args->create,
                  "view: make the view in PROJECT, in one transaction; a name that is taken is refused");
    cmd->add_option("--schema", args->schema,
                                          "The schema of the PostgreSQL functions: install, uninstall, and view of a project on a server "
                                          "(default: tavrolin)")
        ->type_name("NAME");
    addBusyTimeoutOption(*cmd, r.busyTimeoutMs);
    cmd->footer(
        "tavrolin sql view PROJECT --set ID [--uom-db DB] [--name NAME] [--create]: every column of "
        "TblFieldData, with DoubleValue, LongValue and UOM as the run would write them: the same rows left alone, "
        "the first field library row of a type, the first set row of a type, gauge units against the ambient "
        "pressure, integers as the run stores them and the no-value mark 1e35 kept. The set's rows and the ambient "
        "pressure are written into the view; make it again after changing the set. Reading the view needs the "
        "SQLite extension libtavrolin_sqlite.so, installed beside the libraries (sqlite3: .load "
        "libtavrolin_sqlite). A project on PostgreSQL gets a view in plain SQL over the functions that 'sql "
        "install' put in --schema.\n"
        "tavrolin sql install URI [--schema NAME]: the catalogue as the table NAME.units and the functions "
        "NAME.convert, NAME.to_internal and NAME.from_internal on the server, in plain SQL and PL/pgSQL, in one "
        "transaction; needs only the right to create a schema (or in the schema), no superuser and no binary on the "
        "server. Installing again upgrades. tavrolin sql uninstall URI [--schema NAME] removes them.");
    // These checks depend on the action, so they wait until everything is parsed. Both end with
    // EXIT_USAGE before any database is touched.
    cmd->callback([cmd, action, args, set, &status] {
        if (*action != "view") {
            // Options that mean something only for a view are refused rather than ignored, so that
            // `sql install URI --create` does not seem to have made a view.
            if (set->count() > 0 || args->create || !args->request.name.empty()) {
                std::fprintf(stderr, "tavrolin sql: --set, --name and --create go with view (see 'tavrolin sql --help')\n");
                status = EXIT_USAGE;
                return;
            }
            status = runFunctions(*action, *args);
            return;
        }
        // Counts the option instead of testing its value, so an id of 0 given by the user is not
        // mistaken for a missing one.
        if (set->count() == 0) {
            std::fprintf(stderr, "tavrolin sql: view needs --set ID (see 'tavrolin sql --help')\n");
            status = EXIT_USAGE;
            return;
        }
        // Copied only now, when --schema has been parsed; at declaration it would still hold the
        // default "tavrolin".
        args->request.functionsSchema = args->schema;
        // A view that is only printed reads the project: a reader that goes
        // away ends it quietly, as it ends the other commands that read.
        if (!args->create) onlyReads(*cmd);
        status = runView(*args);
    });
}

}  // namespace tavrolin::cli
