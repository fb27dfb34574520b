// tavrolin sets: the UOM sets that a database holds, with the units a run
// would not find in the catalogue, or one set's types and units with those
// units marked; its subcommands export, import, copy and delete sets.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/ArgumentFault.h"
#include "cli/Declaration.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/SetsOperations.h"
#include "cli/Streams.h"
#include "tavrolin/Database.h"
#include "tavrolin/Units.h"
#include "tavrolin/UomSets.h"

namespace tavrolin::cli {

namespace {

// Reads UOM sets through the job library and prints them on standard output as an aligned table or
// as JSON. The callback in addSetsCommand runs once parsing has filled SetsArgs: it steps aside if
// a subcommand ran, else calls listSets, which hands over to listOneSet when --set was given. Both
// listers read everything before printing, so a failed read leaves standard output empty and only
// sets the exit status. In the table of one set, marksOf ties each problem to its row by line
// number and markText puts it into words.
struct SetsArgs {
    int busyTimeoutMs = DaoOpenOptions{}.busyTimeoutMs;
    std::int32_t setId = 0;
    bool oneSet = false;
    bool json = false;
};

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin sets: %s\n", line.c_str());
    return status;
}

std::string shown(const std::string& text) { return display(CString::fromUtf8(text)); }
// The quotes make an empty unit visible as "" and show blanks at either end of a name.
std::string quoted(const std::string& text) { return "\"" + shown(text) + "\""; }

// The mark of each row of a set that a run would not use as it stands, by
// its place in the set.
std::map<int, UomSetProblem> marksOf(const std::vector<UomSetEntry>& entries) {
    std::map<int, UomSetProblem> marks;
    // The key is the row's line, which listOneSet looks up again as entry.line. emplace keeps what
    // is there, so if two problems share a line the one reported first is the mark shown.
    for (UomSetProblem& problem : checkUomSet(entries)) marks.emplace(problem.line, std::move(problem));
    return marks;
}

std::string markText(const UomSetProblem& problem) {
    switch (problem.kind) {
        case UomSetProblemKind::UnitNotInCatalogue: {
            std::string mark = "not in the catalogue";
            const std::vector<std::string>& near = problem.suggestions;
            // Joins the suggestions into one question. Three names a, b and c give: did you mean
            // "a", "b" or "c"? The test for i == 0 comes first, so a single name gets the opening
            // words and never the "or".
            for (std::size_t i = 0; i < near.size(); ++i)
                mark += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + quoted(near[i]);
            return mark + (near.empty() ? "" : "?");
        }
        case UomSetProblemKind::EmptyUnit: return "empty: values would be written in internal units with an empty [UOM]";
        case UomSetProblemKind::DuplicateType:
            return "type given at row " + std::to_string(problem.firstLine) + " already; a run never reads this row";
        case UomSetProblemKind::EmptyType: return "empty type; a run never reads this row";
        // This kind has no wording of its own here; it leaves the switch and is told by the
        // problem's own text.
        case UomSetProblemKind::Malformed: break;
    }
    return problem.text;
}

int listOneSet(const std::string& db, const SetsArgs& args) {
    UomSetOptions options;
    options.busyTimeoutMs = args.busyTimeoutMs;
    const UomSetReadResult read = readUomSet(db, args.setId, options);
    if (!read.ok()) return fail(exitStatusFor(read.failure), inCommandWords(read.fault));
    if (args.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const UomSetEntry& entry : read.entries) {
            // Two separate questions are asked of a unit: the catalogue entry found here supplies
            // the quantity, while inCatalogue reports whether a run would find the unit. A unit
            // without an entry gets no "quantity" key at all, rather than a null.
            const std::optional<UnitInfo> unit = findCatalogueUnit(entry.unit);
            nlohmann::json item = {{"type", entry.type},
                                   {"unit", entry.unit},
                                   {"inCatalogue", runFindsSetUnit(entry.unit)}};
            if (unit) item["quantity"] = unit->quantity;
            list.push_back(item);
        }
        // The replace handler puts a replacement character where stored text is not valid UTF-8.
        // With the default handler dump would throw, and one bad name in the database would end
        // the listing.
        std::printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return EXIT_OK;
    }
    const std::map<int, UomSetProblem> marks = marksOf(read.entries);
    // Both start at 4, the length of the headings "type" and "unit", so a set with no rows still
    // gets a proper header line. Widths are measured on the text as printed, after shown and
    // quoted, not on the stored text.
    std::size_t typeWidth = 4, unitWidth = 4;
    for (const UomSetEntry& entry : read.entries) {
        typeWidth = std::max(typeWidth, shown(entry.type).size());
        unitWidth = std::max(unitWidth, quoted(entry.unit).size());
    }
    std::printf("%-*s  %s\n", static_cast<int>(typeWidth), "type", "unit");
    int internal = 0, unread = 0;
    for (const UomSetEntry& entry : read.entries) {
        // Every problem of the set has been gathered by now, so the rows keep their stored order
        // and each needs only a lookup.
        const auto mark = marks.find(entry.line);
        if (mark == marks.end()) {
            std::printf("%-*s  %s\n", static_cast<int>(typeWidth), shown(entry.type).c_str(), quoted(entry.unit).c_str());
            // A row without a mark ends at its unit, unpadded, so no blanks trail it. Only marked
            // rows pad the unit, to line up the stars.
            continue;
        }
        (allowedWithInternalUnits(mark->second.kind) ? internal : unread) += 1;
        std::printf("%-*s  %-*s  * %s\n", static_cast<int>(typeWidth), shown(entry.type).c_str(),
                    static_cast<int>(unitWidth), quoted(entry.unit).c_str(), markText(mark->second).c_str());
    }
    // The counts go out as warnings after the table and the status stays EXIT_OK: marked rows do
    // not make listing the set a failure.
    if (internal > 0)
        warn("tavrolin sets: %d unit%s of UOM set %d marked * would make a run write values in "
                             "internal units\n",
                     internal, internal == 1 ? "" : "s", args.setId);
    // Rows are counted here when their kind is not one that allowedWithInternalUnits accepts, a
    // duplicate type for instance. Each marked row falls in exactly one of the two counts.
    if (unread > 0)
        warn("tavrolin sets: %d row%s of UOM set %d marked * %s never read by a run\n", unread,
                     unread == 1 ? "" : "s", args.setId, unread == 1 ? "is" : "are");
    return EXIT_OK;
}

int listSets(const std::string& db, const SetsArgs& args) {
    if (args.oneSet) return listOneSet(db, args);
    UomSetOptions options;
    options.busyTimeoutMs = args.busyTimeoutMs;
    const UomSetListResult listed = listUomSets(db, options);
    if (!listed.ok()) return fail(exitStatusFor(listed.failure), inCommandWords(listed.fault));
    if (args.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const UomSetInfo& set : listed.sets)
            list.push_back({{"id", set.id}, {"types", set.types}, {"unitsNotInCatalogue", set.unitsNotInCatalogue}});
        std::printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return EXIT_OK;
    }
    // The starting widths are the lengths of the headings "id" and "types". Ids are then
    // left-aligned and the counts right-aligned, so the digits of the counts line up.
    std::size_t idWidth = 2, typesWidth = 5;
    for (const UomSetInfo& set : listed.sets) {
        idWidth = std::max(idWidth, std::to_string(set.id).size());
        typesWidth = std::max(typesWidth, std::to_string(set.types).size());
    }
    std::printf("%-*s  %*s  %s\n", static_cast<int>(idWidth), "id", static_cast<int>(typesWidth), "types",
                "units the catalogue lacks");
    for (const UomSetInfo& set : listed.sets) {
        // Stays empty for a set whose units are all in the catalogue; the two blanks before it are
        // then left out too, and the line ends at the count.
        std::string lacks;
        for (const std::string& unit : set.unitsNotInCatalogue) lacks += (lacks.empty() ? "" : ", ") + quoted(unit);
        const std::string line = std::to_string(set.id);
        std::printf("%-*s  %*d%s%s\n", static_cast<int>(idWidth), line.c_str(), static_cast<int>(typesWidth),
                    set.types, lacks.empty() ? "" : "  ", lacks.c_str());
    }
    return EXIT_OK;
}

}  // namespace

void addSetsCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "sets",
        "List the UOM sets of DB: each set's id, its number of types and the units in it that the catalogue lacks; "
        "or one set's types and units with --set. Its commands export, import, copy and delete sets");
    cmd->footer("Each command after DB that writes is one transaction: done whole or not at all.");
    onlyReads(*cmd);
    // CLI11 keeps references to these objects and fills them while parsing, long after this
    // function has returned. The callback's copies of the shared pointers keep them alive as long
    // as the command exists. `status` is held by reference, so the caller's variable must outlive
    // the parse.
    auto db = std::make_shared<std::string>();
    auto args = std::make_shared<SetsArgs>();
    cmd->add_option("DB", *db, "A database with a TblUOMSetDetail table (a SQLite file or a postgresql:// URI)")
        ->required();
    CLI::Option* set = completes(*cmd,
                                 addIntegerOption(*cmd, "--set", args->setId,
                                                  "List UOM set ID: each type and its unit, marking units the "
                                                  "catalogue lacks"),
                                 ValueKind::SetId);
    cmd->add_flag("--json", args->json, "Print the list as JSON");
    addBusyTimeoutOption(*cmd, args->busyTimeoutMs);
    // The subcommands share this `db`, because DB is a positional of `sets` itself and comes
    // before their names.
    addSetsOperations(*cmd, db, status);
    // CLI11 runs the callbacks of subcommands before that of their parent, so by the time this one
    // runs an export or a delete is already done. Going on to list the sets would print a second
    // result and overwrite its status.
    cmd->callback([cmd, db, args, set, &status] {
        // A subcommand has done the work and set the status.
        if (!cmd->get_subcommands().empty()) return;
        // "sets export --set 1": the command's name was read as DB.
        for (const CLI::App* inner : commandsOf(*cmd))
            if (inner->get_name() == *db && !std::filesystem::exists(*db)) {
                // Reached only when DB equals a subcommand's name and no such file exists. A
                // database file that happens to be called "export" is therefore still opened and
                // listed.
                std::fprintf(stderr, "tavrolin: %s (see 'tavrolin sets --help')\n",
                             commandOutOfPlace(*cmd, *inner, 0).c_str());
                status = EXIT_USAGE;
                return;
            }
        // Asks whether the option was given, not what its value is: setId is 0 by default, so
        // `--set 0` and no --set at all would otherwise look alike.
        args->oneSet = set->count() > 0;
        status = listSets(*db, *args);
    });
}

}  // namespace tavrolin::cli
