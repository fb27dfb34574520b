// tavrolin show: the stored values of a project as a readable table.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Files.h"
#include "cli/Format.h"
#include "cli/ProjectQueries.h"
#include "tavrolin/Database.h"

namespace tavrolin::cli {

namespace {
struct ShowArgs {
    std::string project;
    long long limit = 0;
};

int runShow(const ShowArgs& args) {
    if (!pathExists(args.project) || isDirectory(args.project)) {
        std::fprintf(stderr, "tavrolin show: no such file: %s\n", args.project.c_str());
        return EXIT_USAGE;
    }
    CDaoDatabase db;
    try {
        DaoOpenOptions options;
        options.readOnly = true;
        db.Open(args.project, options);
        std::printf("%8s  %-24s  %-16s  %22s  %s\n", "FieldID", "FieldName", "UOMType", "Value", "UOM");
        long long shown = 0;
        forEachStoredValue(db, [&](const StoredValue& v) {
            std::string value = "NULL";
            if (v.doubleValue)
                value = formatDouble(*v.doubleValue);
            else if (v.longValue)
                value = std::to_string(*v.longValue);
            const std::string unit = v.unit ? "\"" + display(*v.unit) + "\"" : std::string("NULL");
            std::printf("%8d  %-24s  %-16s  %22s  %s\n", v.fieldId, display(v.fieldName).c_str(),
                        display(v.uomType).c_str(), value.c_str(), unit.c_str());
            return args.limit <= 0 || ++shown < args.limit;
        });
    } catch (const CDaoException& e) {
        std::fflush(stdout);
        const long code = errorCode(e);
        const bool readError = code == DAO_ERR_DATA_MISMATCH || code == DAO_ERR_BUSY;
        const std::string advice = adviceFor(e);
        std::fprintf(stderr, "tavrolin show: %s %s: %s%s\n", args.project.c_str(),
                     readError ? "could not be read to the end" : "is not a project database", describe(e).c_str(),
                     advice.empty() ? "" : ("; " + advice).c_str());
        return readError ? EXIT_DATABASE : EXIT_USAGE;
    }
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
}
}  // namespace

void addShowCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("show", "Show the stored values of PROJECT: field, UOM type, value, unit");
    auto args = std::make_shared<ShowArgs>();
    cmd->add_option("PROJECT", args->project, "The project database (a SQLite file)")->required();
    cmd->add_option("--limit", args->limit, "Show at most N rows (0: all)")->capture_default_str();
    cmd->callback([args, &status] { status = runShow(*args); });
}

}  // namespace tavrolin::cli
