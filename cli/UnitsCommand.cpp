// tavrolin units: the unit catalogue with each unit's quantity, as a table,
// CSV or JSON, whole or narrowed to one quantity or a search.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::cli {

namespace {

struct UnitsArgs {
    bool csv = false;
    bool json = false;
    std::string quantity;
    std::string search;
    long long digits = DEFAULT_DIGITS;
};

const char* basisName(UnitBasis basis) {
    switch (basis) {
        case BASIS_NONE: return "none";
        case BASIS_MASS: return "mass";
        case BASIS_MOLE: return "mole";
        case BASIS_VOLUME: return "volume";
        case BASIS_PER_MASS: return "per mass";
        case BASIS_PER_VOLUME: return "per volume";
    }
    return "?";
}

bool containsNoCase(const CString& text, const CString& part) {
    CString a = text, b = part;
    a.MakeUpper();
    b.MakeUpper();
    return a.find(b) != CString::npos;
}

std::string utf8(const wchar_t* name) { return CString(name).toUtf8(); }

// CSV keeps its five columns and the basis as its code, so that programs
// reading it go on working; the quantity is in the table and in --json, the
// basis as a word in the table.
void printCsv(const std::vector<std::size_t>& rows) {
    std::printf("index,name,basis,factor,offset\n");
    for (std::size_t i : rows) {
        const UnitDef& row = UnitCatalogue[i];
        std::printf("%zu,%s,%d,%s,%s\n", i, csvField(utf8(row.name)).c_str(), static_cast<int>(row.basis),
                    formatDouble(row.factor).c_str(), formatDouble(row.offset).c_str());
    }
}

void printJson(const std::vector<std::size_t>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i : rows) {
        const UnitDef& row = UnitCatalogue[i];
        list.push_back({{"index", i},
                        {"name", utf8(row.name)},
                        {"quantity", std::string(quantityName(row.quantity))},
                        {"basis", static_cast<int>(row.basis)},
                        {"factor", row.factor},
                        {"offset", row.offset}});
    }
    std::printf("%s\n", list.dump(2).c_str());
}

void printTable(const std::vector<std::size_t>& rows, int digits) {
    struct Line {
        std::string index, name, quantity, basis, factor, offset;
    };
    std::vector<Line> lines{{"index", "name", "quantity", "basis", "factor", "offset"}};
    for (std::size_t i : rows) {
        const UnitDef& row = UnitCatalogue[i];
        lines.push_back({std::to_string(i), utf8(row.name), std::string(quantityName(row.quantity)),
                         basisName(row.basis), formatReadable(row.factor, digits),
                         formatReadable(row.offset, digits)});
    }
    std::size_t w[5] = {};
    for (const Line& l : lines) {
        w[0] = std::max(w[0], l.index.size());
        w[1] = std::max(w[1], l.name.size());
        w[2] = std::max(w[2], l.quantity.size());
        w[3] = std::max(w[3], l.basis.size());
        w[4] = std::max(w[4], l.factor.size());
    }
    for (const Line& l : lines)
        std::printf("%*s  %-*s  %-*s  %-*s  %*s  %s\n", static_cast<int>(w[0]), l.index.c_str(), static_cast<int>(w[1]),
                    l.name.c_str(), static_cast<int>(w[2]), l.quantity.c_str(), static_cast<int>(w[3]), l.basis.c_str(),
                    static_cast<int>(w[4]), l.factor.c_str(), l.offset.c_str());
}

int runUnits(const UnitsArgs& args) {
    std::optional<Quantity> quantity;
    if (!args.quantity.empty()) {
        quantity = quantityByName(args.quantity);
        if (!quantity) {
            std::string known;
            for (std::size_t q = 0; q < QUANTITY_COUNT; ++q)
                known += (q == 0 ? "" : ", ") + std::string(quantityName(static_cast<Quantity>(q)));
            std::fprintf(stderr, "tavrolin units: no quantity is called '%s'; the quantities are %s\n",
                         args.quantity.c_str(), known.c_str());
            return EXIT_USAGE;
        }
    }
    const CString search = CString::fromUtf8(args.search);
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const UnitDef& row = UnitCatalogue[i];
        if (quantity && row.quantity != *quantity) continue;
        if (!search.empty() && !containsNoCase(row.name, search)) continue;
        rows.push_back(i);
    }
    if (rows.empty()) {
        std::string line = "no unit";
        if (quantity) line += " of " + std::string(quantityName(*quantity));
        line += " holds '" + args.search + "'";
        const std::vector<std::string> near = suggestUnits(search, 3);
        for (std::size_t i = 0; i < near.size(); ++i)
            line += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + ("\"" + near[i] + "\"");
        std::fprintf(stderr, "tavrolin units: %s%s\n", line.c_str(), near.empty() ? "" : "?");
        return EXIT_FAILED;
    }
    if (args.json)
        printJson(rows);
    else if (args.csv)
        printCsv(rows);
    else
        printTable(rows, static_cast<int>(args.digits));
    return EXIT_OK;
}

}  // namespace

void addUnitsCommand(CLI::App& app, int& status) {
    CLI::App* cmd =
        app.add_subcommand("units", "List the unit catalogue: name, quantity, basis (mass, mole, volume, per mass, per volume), factor and offset");
    auto args = std::make_shared<UnitsArgs>();
    CLI::Option* csv = cmd->add_flag("--csv", args->csv, "CSV with a header line; numbers read back to the same double");
    cmd->add_flag("--json", args->json, "A JSON array with the quantity of each unit; numbers read back exactly")
        ->excludes(csv);
    completes(*cmd,
              cmd->add_option("--quantity", args->quantity, "Only the units of this quantity, e.g. Pressure or "
                                                            "MassFlowRate"),
              ValueKind::Quantity)
        ->type_name("NAME");
    cmd->add_option("--search", args->search, "Only the units whose name holds TEXT, without regard to letter case")
        ->type_name("TEXT");
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits of factors and offsets in the table")
        ->default_str("10");
    onlyReads(*cmd);
    cmd->callback([args, &status] { status = runUnits(*args); });
}

}  // namespace tavrolin::cli
