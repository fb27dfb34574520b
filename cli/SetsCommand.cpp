// tavrolin sets: the UOM sets that a database holds, or one set's types and
// units with the units that the catalogue lacks marked.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/Commands.h"
#include "job/Databases.h"
#include "job/Failure.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "job/ProjectQueries.h"
#include "tavrolin/Database.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::cli {

using namespace tavrolin::job;

namespace {

struct SetsArgs {
    int busyTimeoutMs = DaoOpenOptions{}.busyTimeoutMs;
    std::string db;
    std::int32_t setId = 0;
    bool oneSet = false;
    bool json = false;
};

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin sets: %s\n", line.c_str());
    return status;
}

// The mark of a unit that a run would not find in the catalogue ("" when it would).
std::string markOf(const CString& unit) {
    if (unit.CompareNoCase(L"Vessel-Volume") == 0) return "";
    if (unit.empty()) return "empty: values would be written in internal units with an empty [UOM]";
    if (findUnitIndex(unit) >= 0) return "";
    std::string mark = "not in the catalogue";
    const std::vector<std::string> near = suggestUnits(unit, 3);
    for (std::size_t i = 0; i < near.size(); ++i)
        mark += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + ("\"" + near[i] + "\"");
    return mark + (near.empty() ? "" : "?");
}

int listOneSet(CDaoDatabase& db, const SetsArgs& args, const std::map<std::int32_t, int>& sets) {
    if (sets.find(args.setId) == sets.end()) {
        std::string held;
        for (const auto& [id, types] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
        return fail(EXIT_USAGE, "UOM set " + std::to_string(args.setId) + " is not in " + displayName(args.db) +
                                    (held.empty() ? std::string("; it holds no UOM sets") : "; it holds sets " + held));
    }
    const std::vector<std::pair<CString, CString>> pairs = readUomSet(db, args.setId);
    if (args.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [type, unit] : pairs) {
            const std::int32_t row = findUnitIndex(unit);
            nlohmann::json entry = {{"type", type.toUtf8()}, {"unit", unit.toUtf8()}, {"inCatalogue", markOf(unit).empty()}};
            if (row >= 0) entry["quantity"] = std::string(quantityName(UnitCatalogue[row].quantity));
            list.push_back(entry);
        }
        std::printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return EXIT_OK;
    }
    std::size_t typeWidth = 4, unitWidth = 4;
    for (const auto& [type, unit] : pairs) {
        typeWidth = std::max(typeWidth, display(type).size());
        unitWidth = std::max(unitWidth, display(unit).size() + 2);
    }
    std::printf("%-*s  %s\n", static_cast<int>(typeWidth), "type", "unit");
    int unknown = 0;
    for (const auto& [type, unit] : pairs) {
        const std::string mark = markOf(unit);
        unknown += !mark.empty();
        if (mark.empty())
            std::printf("%-*s  %s\n", static_cast<int>(typeWidth), display(type).c_str(),
                        ("\"" + display(unit) + "\"").c_str());
        else
            std::printf("%-*s  %-*s  * %s\n", static_cast<int>(typeWidth), display(type).c_str(),
                        static_cast<int>(unitWidth), ("\"" + display(unit) + "\"").c_str(), mark.c_str());
    }
    if (unknown > 0)
        std::fprintf(stderr, "tavrolin sets: %d unit%s of UOM set %d marked * would make a run write values in "
                             "internal units\n",
                     unknown, unknown == 1 ? "" : "s", args.setId);
    return EXIT_OK;
}

int runSets(const SetsArgs& args) {
    CDaoDatabase db;
    if (auto failure = openForReading(db, args.db, args.busyTimeoutMs)) return fail(exitStatusFor(failure->kind), failure->line);
    try {
        const std::map<std::int32_t, int> sets = listUomSets(db);
        if (args.oneSet) return listOneSet(db, args, sets);
        if (args.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& [id, types] : sets) list.push_back({{"id", id}, {"types", types}});
            std::printf("%s\n", list.dump(2).c_str());
            return EXIT_OK;
        }
        for (const auto& [id, types] : sets) std::printf("%d\t%d types\n", id, types);
    } catch (const CDaoException& e) {
        const std::string advice = adviceFor(e);
        const bool busy = errorCode(e) == DAO_ERR_BUSY;
        return fail(busy ? EXIT_DATABASE : EXIT_USAGE,
                    displayName(args.db) + (busy ? " is locked by another program: " : " holds no readable UOM sets: ") +
                        hidePasswords(describe(e), args.db) + (advice.empty() ? "" : "; " + advice));
    }
    return EXIT_OK;
}
}  // namespace

void addSetsCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("sets", "List the UOM sets of DB (id and number of types), or one set's types "
                                               "and units with --set");
    auto args = std::make_shared<SetsArgs>();
    cmd->add_option("DB", args->db, "A database with a TblUOMSetDetail table")->required();
    CLI::Option* set = addIntegerOption(*cmd, "--set", args->setId,
                                        "List UOM set ID: each type and its unit, marking units the catalogue lacks");
    cmd->add_flag("--json", args->json, "Print the list as JSON");
    addBusyTimeoutOption(*cmd, args->busyTimeoutMs);
    cmd->callback([args, set, &status] {
        args->oneSet = set->count() > 0;
        status = runSets(*args);
    });
}

}  // namespace tavrolin::cli
