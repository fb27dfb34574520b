// tavrolin units: the unit catalogue with each unit's quantity, as a table,
// CSV or JSON, whole or narrowed to one quantity or a search.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "tavrolin/Units.h"

namespace tavrolin::cli {

namespace {

// The parser writes straight into these fields and runUnits reads them once parsing is done. An
// empty quantity or search means that filter is off, so giving an option an empty text is the same
// as leaving it out.
struct UnitsArgs {
    bool csv = false;
    bool json = false;
    std::string quantity;
    std::string search;
    long long digits = DEFAULT_DIGITS;
};

// Both texts are upper-cased as copies, so the caller's strings keep their spelling: the part
// "PSI" is found in "psig" because "PSIG" holds "PSI".
bool containsNoCase(const std::string& text, const std::string& part) {
    CString a = CString::fromUtf8(text), b = CString::fromUtf8(part);
    a.MakeUpper();
    b.MakeUpper();
    return a.find(b) != CString::npos;
}

// CSV keeps its five columns and the basis as its code, so that programs
// reading it go on working; the quantity is in the table and in --json, the
// basis as a word in the table ("-" for a unit without one, null in JSON).
void printCsv(const std::vector<UnitInfo>& rows) {
    std::printf("index,name,basis,factor,offset\n");
    // Factors and offsets go through formatDouble, not formatReadable, so --digits has no effect
    // here.
    for (const UnitInfo& row : rows)
        std::printf("%d,%s,%d,%s,%s\n", row.index, csvField(row.name).c_str(), row.basis,
                    formatDouble(row.factor).c_str(), formatDouble(row.offset).c_str());
}

void printJson(const std::vector<UnitInfo>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const UnitInfo& row : rows) {
        // Each inner pair starts with a string, so nlohmann builds one object per row, not an
        // array of arrays. Its default object sorts the keys, so the output order is basis,
        // factor, index and so on, whatever the order here. Both arms of the basis choice are
        // wrapped as json because ?: needs one common type.
        list.push_back({{"index", row.index},
                        {"name", row.name},
                        {"quantity", row.quantity},
                        {"basis", row.hasBasis ? nlohmann::json(row.basis) : nlohmann::json(nullptr)},
                        {"factor", row.factor},
                        {"offset", row.offset}});
    }
    std::printf("%s\n", list.dump(2).c_str());
}

void printTable(const std::vector<UnitInfo>& rows, int digits) {
    struct Line {
        std::string index, name, quantity, basis, factor, offset;
    };
    // The headings are the first line of the table, so a column is never narrower than its
    // heading.
    std::vector<Line> lines{{"index", "name", "quantity", "basis", "factor", "offset"}};
    for (const UnitInfo& row : rows)
        lines.push_back({std::to_string(row.index), row.name, row.quantity, basisWord(row),
                         formatReadable(row.factor, digits), formatReadable(row.offset, digits)});
    // Five widths serve six columns: the offset comes last and is printed unpadded, which leaves
    // no trailing blanks.
    std::size_t w[5] = {};
    for (const Line& l : lines) {
        w[0] = std::max(w[0], l.index.size());
        w[1] = std::max(w[1], l.name.size());
        w[2] = std::max(w[2], l.quantity.size());
        w[3] = std::max(w[3], l.basis.size());
        w[4] = std::max(w[4], l.factor.size());
    }
    // Index and factor are set to the right, the texts to the left. A "*" width in printf takes an
    // int, hence the casts from size_t.
    for (const Line& l : lines)
        std::printf("%*s  %-*s  %-*s  %-*s  %*s  %s\n", static_cast<int>(w[0]), l.index.c_str(), static_cast<int>(w[1]),
                    l.name.c_str(), static_cast<int>(w[2]), l.quantity.c_str(), static_cast<int>(w[3]), l.basis.c_str(),
                    static_cast<int>(w[4]), l.factor.c_str(), l.offset.c_str());
}

// An unknown quantity ends as a usage error, a search that finds nothing as a failure. Both are
// told on standard error before anything is printed, so standard output stays empty for a program
// reading it.
int runUnits(const UnitsArgs& args) {
    std::vector<UnitInfo> all;
    try {
        all = args.quantity.empty() ? catalogueUnits() : catalogueUnits(args.quantity);
    } catch (const UnknownQuantityError& e) {
        std::string known;
        for (const std::string& name : quantityNames()) known += (known.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "tavrolin units: %s%s the quantities are %s\n",
                     display(CString::fromUtf8(inCommandWords(e.fault()))).c_str(),
                     e.suggestions().empty() ? ";" : "", known.c_str());
        return EXIT_USAGE;
    }
    std::vector<UnitInfo> rows;
    // Matching rows are moved, not copied, so their entries in `all` must not be read afterwards.
    for (UnitInfo& row : all)
        if (args.search.empty() || containsNoCase(row.name, args.search)) rows.push_back(std::move(row));
    if (rows.empty()) {
        std::string line = "no unit";
        // `all` can still be read here: rows is empty, so nothing was moved out of it. The
        // quantity is named as the catalogue row has it, not as it was typed.
        if (!args.quantity.empty() && !all.empty()) line += " of " + all.front().quantity;
        line += " holds '" + args.search + "'";
        const std::vector<std::string> near = unitSuggestions(args.search, 3);
        // Three names a, b and c give `; did you mean "a", "b" or "c"`, and the question mark is
        // added when the line is printed. The test for the first name comes before the test for
        // the last, so that a single name gets the opening words and not " or ".
        for (std::size_t i = 0; i < near.size(); ++i)
            line += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + ("\"" + near[i] + "\"");
        std::fprintf(stderr, "tavrolin units: %s%s\n", line.c_str(), near.empty() ? "" : "?");
        return EXIT_FAILED;
    }
    // --json and --csv exclude each other, so the order of these tests decides nothing.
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
    // The options are bound to fields of this object and the callback runs after this function has
    // returned. The callback's copy of the pointer keeps the object alive until then.
    auto args = std::make_shared<UnitsArgs>();
    CLI::Option* csv = cmd->add_flag("--csv", args->csv, "CSV with a header line; numbers read back to the same double");
    cmd->add_flag("--json", args->json, "A JSON array with the quantity of each unit; numbers read back exactly")
        ->excludes(csv);
    // Marking the value as a quantity is what lets the generated bash completion treat it as one.
    completes(*cmd,
              cmd->add_option("--quantity", args->quantity, "Only the units of this quantity, e.g. Pressure or "
                                                            "MassFlowRate"),
              ValueKind::Quantity)
        ->type_name("NAME");
    cmd->add_option("--search", args->search, "Only the units whose name holds TEXT, without regard to letter case")
        ->type_name("TEXT");
    // The "10" is only the text shown in the help; the value used comes from DEFAULT_DIGITS in
    // UnitsArgs, so the two must be changed together.
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits of factors and offsets in the table")
        ->default_str("10");
    onlyReads(*cmd);
    // status is held by reference, so the caller's variable must outlive the parse of the command
    // line.
    cmd->callback([args, &status] { status = runUnits(*args); });
}

}  // namespace tavrolin::cli
