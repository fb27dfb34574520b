// tavrolin convert: the convert job hosted from the shell, with messages and
// a progress bar as it goes and the summary at the end.
#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/Commands.h"
#include "cli/ConvertJob.h"
#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/Progress.h"

namespace tavrolin::cli {

namespace {

struct ConvertArgs {
    ConvertRequest request;
    long long digits = DEFAULT_DIGITS;
    bool quiet = false;
    bool json = false;
};

const char* outcomeText(const std::string& key) {
    if (key == "nullUnit") return "no unit (NULL [UOM])";
    if (key == "percent") return "unit \"Percent\"";
    if (key == "noValue") return "no value (both values NULL)";
    if (key == "unknownFieldType") return "field type not in TblFieldLibrary";
    if (key == "emptyUomType") return "field type without UOM type";
    if (key == "outOfRange") return "converted value out of range";
    return "other";
}

std::string quoted(const nlohmann::json& text) { return "\"" + text.get<std::string>() + "\""; }

std::string didYouMean(const nlohmann::json& suggestions) {
    if (suggestions.empty()) return "";
    std::string line = "; did you mean ";
    for (std::size_t i = 0; i < suggestions.size(); ++i)
        line += (i == 0 ? "" : i + 1 == suggestions.size() ? " or " : ", ") + quoted(suggestions[i]);
    return line + "?";
}

std::string escaped(const nlohmann::json& text) { return display(CString::fromUtf8(text.get<std::string>())); }

// Lists are cut after this many lines; --json carries them whole.
constexpr std::size_t LISTED = 20;

void printMore(const nlohmann::json& list) {
    if (list.size() > LISTED)
        std::fprintf(stderr, "    ... and %zu more (see --json)\n", list.size() - LISTED);
}

// The check's findings, one line each, with what to do about them.
void printCheck(const nlohmann::json& summary) {
    const nlohmann::json& check = summary["check"];
    const int set = summary["uomSetId"].get<int>();
    if (!check["storedUnitsNotInCatalogue"].empty()) {
        std::fprintf(stderr, "  stored units that the catalogue lacks (the run would read them as internal units):\n");
        const nlohmann::json& list = check["storedUnitsNotInCatalogue"];
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(stderr, "    %8lld rows  \"%s\"%s\n", list[i]["rows"].get<long long>(),
                         escaped(list[i]["unit"]).c_str(), didYouMean(list[i]["suggestions"]).c_str());
        printMore(list);
        std::fprintf(stderr, "    correct [UOM] of those rows in TblFieldData\n");
    }
    if (!check["typesNotInSet"].empty()) {
        std::fprintf(stderr, "  UOM types that UOM set %d lacks (the run would write internal units with an empty [UOM]):\n",
                     set);
        const nlohmann::json& list = check["typesNotInSet"];
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(stderr, "    %8lld rows  \"%s\"\n", list[i]["rows"].get<long long>(),
                         escaped(list[i]["type"]).c_str());
        printMore(list);
        std::fprintf(stderr, "    add a row for each to TblUOMSetDetail with UOMSetID %d\n", set);
    }
    if (!check["setUnitsNotInCatalogue"].empty()) {
        std::fprintf(stderr, "  units of UOM set %d that the catalogue lacks (the run would write internal units under them):\n",
                     set);
        const nlohmann::json& list = check["setUnitsNotInCatalogue"];
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(stderr, "    %8lld rows  \"%s\" -> \"%s\"%s\n", list[i]["rows"].get<long long>(),
                         escaped(list[i]["type"]).c_str(), escaped(list[i]["unit"]).c_str(),
                         didYouMean(list[i]["suggestions"]).c_str());
        printMore(list);
        std::fprintf(stderr, "    correct [Unit] of those rows of UOM set %d in TblUOMSetDetail (see 'tavrolin units --search')\n",
                     set);
    }
}

std::string previewValue(const nlohmann::json& row, const char* key, int digits) {
    const double v = row[key].get<double>();
    if (row["integer"].get<bool>()) return std::to_string(static_cast<long long>(v));
    return formatReadable(v, digits);
}

void printSummary(const ConvertArgs& args, const nlohmann::json& s) {
    const bool dryRun = s["dryRun"].get<bool>();
    const std::string status = s["status"].get<std::string>();
    const bool failed = status == "databaseError";
    const char* heading = dryRun ? "Dry run of" : status == "ok" ? "Converted" : "Run on";
    std::fprintf(stderr, "%s %s with UOM set %d from %s, ambient pressure %s Pa%s\n", heading,
                 s["project"].get<std::string>().c_str(), s["uomSetId"].get<int>(),
                 s["uomDatabase"].get<std::string>().c_str(), formatDouble(s["ambientPressurePa"].get<double>()).c_str(),
                 failed ? ", ended on a database error" : status == "cancelled" ? ", stopped" : "");
    if (s.contains("backup")) std::fprintf(stderr, "  backup written to %s\n", s["backup"].get<std::string>().c_str());
    const long long read = s["rowsRead"].get<long long>();
    const long long rewritten = s["rowsRewritten"].get<long long>();
    const long long lost = s["rowsLost"].get<long long>();
    std::fprintf(stderr, "  rows read:       %lld of %lld\n", read, s["storedValues"].get<long long>());
    std::fprintf(stderr, "  rows %s:  %lld\n", dryRun ? "to rewrite" : "rewritten", rewritten);
    if (lost > 0) std::fprintf(stderr, "  rows lost:       %lld (rewritten, then not committed)\n", lost);
    std::fprintf(stderr, "  rows left alone: %lld\n", read - rewritten - lost);
    for (const auto& [key, n] : s["rowsLeftAlone"].items())
        std::fprintf(stderr, "    %8lld  %s\n", n.get<long long>(), outcomeText(key));
    if (s["storedValues"].get<long long>() > 0 && s["fieldTypes"].get<long long>() == 0)
        std::fprintf(stderr, "  TblFieldLibrary holds no field types, so no value was converted\n");
    const nlohmann::json& check = s["check"];
    if (!check["storedUnitsNotInCatalogue"].empty() || !check["typesNotInSet"].empty() ||
        !check["setUnitsNotInCatalogue"].empty()) {
        std::fprintf(stderr, "  converted with --allow-internal despite:\n");
        printCheck(s);
    }
    if (!s["messages"].empty()) {
        std::fprintf(stderr, "  messages:\n");
        for (const auto& m : s["messages"])
            std::fprintf(stderr, "    %8lld  %s\n", m["count"].get<long long>(), escaped(m["text"]).c_str());
    }
    if (dryRun) {
        if (s["preview"].empty()) {
            std::fprintf(stderr, "  no row would change\n");
        } else {
            std::fprintf(stderr, "  first rows that would change:\n");
            for (const auto& r : s["preview"])
                std::fprintf(stderr, "    FieldID %d (%s): %s \"%s\" -> %s \"%s\"\n", r["fieldId"].get<int>(),
                             escaped(r["uomType"]).c_str(), previewValue(r, "before", static_cast<int>(args.digits)).c_str(),
                             escaped(r["fromUnit"]).c_str(), previewValue(r, "after", static_cast<int>(args.digits)).c_str(),
                             escaped(r["toUnit"]).c_str());
        }
        std::fprintf(stderr, "  nothing was written to %s\n", s["project"].get<std::string>().c_str());
    }
}

// The JSON summary could not be written (a closed pipe, a full disk): the
// run is over all the same, and what became of its rows is told on standard
// error instead; the command fails.
int summaryLost(const ConvertOutcome& outcome) {
    const int error = errno;
    const nlohmann::json& s = outcome.summary;
    std::fprintf(stderr, "tavrolin convert: could not write the summary to standard output: %s; ",
                 error != 0 ? std::strerror(error) : "write error");
    if (s["status"] == "refused")
        std::fprintf(stderr, "%s\n", outcome.errorLine.c_str());
    else
        std::fprintf(stderr, "the run (%s) read %lld rows, rewrote %lld and lost %lld%s%s\n",
                     s["status"].get<std::string>().c_str(), s["rowsRead"].get<long long>(),
                     s["rowsRewritten"].get<long long>(), s["rowsLost"].get<long long>(),
                     outcome.errorLine.empty() ? "" : ": ", outcome.errorLine.c_str());
    // Told once: the output that failed is dropped.
    __fpurge(stdout);
    std::clearerr(stdout);
    return outcome.status == EXIT_OK ? EXIT_FAILED : outcome.status;
}

int runConvert(ConvertArgs& args) {
    Progress progress(0, !args.quiet);
    ConvertHooks hooks;
    hooks.onMessage = [&](const CString& text) {
        if (args.quiet) return;
        progress.clear();
        std::fprintf(stderr, "%s\n", display(text).c_str());
    };
    hooks.onProgress = [&](long long, long long total) {
        progress.setTotal(total);
        progress.step();
    };
    const ConvertOutcome outcome = runConvertJob(args.request, hooks);
    progress.finish();

    const bool refusedByCheck = !outcome.summary.is_null() && outcome.summary["status"] == "refused";
    if (args.json && !outcome.summary.is_null()) {
        errno = 0;
        std::printf("%s\n", outcome.summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return summaryLost(outcome);
    }
    // The refusal first, with its findings; a run's summary first, with the
    // line on what ended it last.
    if (refusedByCheck) {
        std::fprintf(stderr, "tavrolin convert: %s\n", outcome.errorLine.c_str());
        printCheck(outcome.summary);
        return outcome.status;
    }
    if (!args.json && !args.quiet && !outcome.summary.is_null()) printSummary(args, outcome.summary);
    if (!outcome.errorLine.empty()) std::fprintf(stderr, "tavrolin convert: %s\n", outcome.errorLine.c_str());
    return outcome.status;
}

}  // namespace

void addConvertCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("convert", "Rewrite every stored value of PROJECT into the units of a UOM set");
    auto args = std::make_shared<ConvertArgs>();
    ConvertRequest& r = args->request;
    cmd->add_option("PROJECT", r.project, "The project database (a SQLite file or a postgresql:// URI)")
        ->required()
        ->type_name("");
    addIntegerOption(*cmd, "--set", r.setId, "The UOM set id to convert into (a decimal integer)")->required();
    cmd->add_option("--uom-db", r.uomDb, "The database holding TblUOMSetDetail (default: PROJECT)")->type_name("DB");
    addNumberOption(*cmd, "--ambient-pressure", r.ambientPressure, "Ambient pressure in Pa for gauge units (default: 101325)");
    cmd->add_flag("--dry-run", r.dryRun, "Show what would change; leave PROJECT as it is");
    cmd->add_option("--backup", r.backup,
                    "Write a copy of PROJECT to this new file (on PostgreSQL: this new schema) before rewriting")
        ->type_name("FILE");
    cmd->add_flag("--allow-internal", r.allowInternal,
                  "Convert even where the check finds units or types that would make the run read or write "
                  "values in internal units");
    addBusyTimeoutOption(*cmd, r.busyTimeoutMs);
    cmd->add_flag("--quiet", args->quiet, "Print nothing on success (failures are still told)");
    cmd->add_flag("--json", args->json, "Print the summary as one JSON object on standard output");
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits of the values in the dry-run preview (default: 10)");
    cmd->footer(
        "On a server, give the password by PGPASSWORD or ~/.pgpass, not in the URI: every user of the machine "
        "sees a command's arguments (ps, /proc). The command never prints a password.");
    cmd->callback([args, &status] { status = runConvert(*args); });
}

}  // namespace tavrolin::cli
