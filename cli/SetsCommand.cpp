// tavrolin sets: the UOM sets that a database holds.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Files.h"
#include "cli/ProjectQueries.h"
#include "tavrolin/Database.h"

namespace tavrolin::cli {

namespace {
int runSets(const std::string& path) {
    if (!pathExists(path) || isDirectory(path)) {
        std::fprintf(stderr, "tavrolin sets: no such file: %s\n", path.c_str());
        return EXIT_USAGE;
    }
    CDaoDatabase db;
    std::map<std::int32_t, int> sets;
    try {
        DaoOpenOptions options;
        options.readOnly = true;
        db.Open(path, options);
        sets = listUomSets(db);
    } catch (const CDaoException& e) {
        const std::string advice = adviceFor(e);
        std::fprintf(stderr, "tavrolin sets: %s holds no readable UOM sets: %s%s\n", path.c_str(), describe(e).c_str(),
                     advice.empty() ? "" : ("; " + advice).c_str());
        return errorCode(e) == DAO_ERR_BUSY ? EXIT_DATABASE : EXIT_USAGE;
    }
    for (const auto& [id, types] : sets) std::printf("%d\t%d types\n", id, types);
    return EXIT_OK;
}
}  // namespace

void addSetsCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("sets", "List the UOM sets of DB: id and number of types");
    auto path = std::make_shared<std::string>();
    cmd->add_option("DB", *path, "A database with a TblUOMSetDetail table")->required();
    cmd->callback([path, &status] { status = runSets(*path); });
}

}  // namespace tavrolin::cli
