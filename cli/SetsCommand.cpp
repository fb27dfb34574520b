// tavrolin sets: the UOM sets that a database holds.
#include <cstdio>
#include <sys/stat.h>

#include "cli/Commands.h"
#include "cli/ProjectQueries.h"
#include "tavrolin/Database.h"

namespace tavrolin::cli {

namespace {
int runSets(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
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
        std::fprintf(stderr, "tavrolin sets: %s holds no UOM sets: %s\n", path.c_str(), e.what());
        return EXIT_USAGE;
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
