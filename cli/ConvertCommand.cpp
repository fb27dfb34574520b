// tavrolin convert: a conversion run on a SQLite project, hosted from the shell.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Files.h"
#include "cli/Format.h"
#include "cli/ProjectQueries.h"
#include "cli/Progress.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::cli {

namespace {

constexpr std::uint32_t PROJECT_KEY = 1;
constexpr std::size_t PREVIEW_ROWS = 10;

struct ConvertArgs {
    std::string project;
    std::int32_t setId = 0;
    std::string uomDb;
    double ambientPressure = 101325.0;
    bool dryRun = false;
    std::string backup;
    bool quiet = false;
    bool json = false;
};

struct Outcomes {
    long long read = 0;
    std::map<RowOutcome, long long> byOutcome;
    std::vector<RowReport> preview;
};

struct Messages {
    std::vector<CString> order;
    std::map<CString, long long> counts;
    void add(const CString& text) {
        if (counts[text]++ == 0) order.push_back(text);
    }
};

const char* outcomeKey(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::Rewritten: return "rewritten";
        case RowOutcome::SkippedNullUnit: return "nullUnit";
        case RowOutcome::SkippedPercent: return "percent";
        case RowOutcome::SkippedNoValue: return "noValue";
        case RowOutcome::SkippedUnknownFieldType: return "unknownFieldType";
        case RowOutcome::SkippedEmptyUomType: return "emptyUomType";
        case RowOutcome::SkippedOutOfRange: return "outOfRange";
    }
    return "other";
}

const char* outcomeText(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::Rewritten: return "rewritten";
        case RowOutcome::SkippedNullUnit: return "no unit (NULL [UOM])";
        case RowOutcome::SkippedPercent: return "unit \"Percent\"";
        case RowOutcome::SkippedNoValue: return "no value (both values NULL)";
        case RowOutcome::SkippedUnknownFieldType: return "field type not in TblFieldLibrary";
        case RowOutcome::SkippedEmptyUomType: return "field type without UOM type";
        case RowOutcome::SkippedOutOfRange: return "converted value out of range";
    }
    return "other";
}

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin convert: %s\n", line.c_str());
    return status;
}

// One line for a database error: what happened, and what the user can do.
int failOn(const CDaoException& e, int status, const std::string& what, const std::string& otherwise = "") {
    std::string advice = adviceFor(e);
    if (advice.empty()) advice = otherwise;
    return fail(errorCode(e) == DAO_ERR_BUSY ? EXIT_DATABASE : status,
                what + ": " + describe(e) + (advice.empty() ? "" : "; " + advice));
}

std::string valueText(const RowReport& r, double v) {
    return r.integerValue ? std::to_string(static_cast<long long>(v)) : formatDouble(v);
}

// The host's message handler and run observer for the time of one run; the
// ones before are put back however the run ends.
class ScopedHostHooks {
public:
    ScopedHostHooks(MessageHandler handler, RunObserver observer)
        : m_handler(setMessageHandler(std::move(handler))), m_observer(setRunObserver(std::move(observer))) {}
    ~ScopedHostHooks() {
        setRunObserver(std::move(m_observer));
        setMessageHandler(std::move(m_handler));
    }
    ScopedHostHooks(const ScopedHostHooks&) = delete;
    ScopedHostHooks& operator=(const ScopedHostHooks&) = delete;

private:
    MessageHandler m_handler;
    RunObserver m_observer;
};

struct RunResult {
    std::string error;        // the database error that ended the run, if any
    std::string commitError;  // a failure to commit the rows written, if any
    std::size_t lostRows = 0; // rewritten rows that could not be committed
};

void printSummary(const ConvertArgs& args, const std::string& uomName, const ProjectContents& contents,
                  const Outcomes& outcomes, Messages& messages, const RunResult& result) {
    const long long rewritten = outcomes.byOutcome.count(RowOutcome::Rewritten)
                                    ? outcomes.byOutcome.at(RowOutcome::Rewritten)
                                    : 0;
    const bool failed = !result.error.empty() || !result.commitError.empty();
    if (args.json) {
        nlohmann::json j;
        j["project"] = args.project;
        j["uomDatabase"] = uomName;
        j["uomSetId"] = args.setId;
        j["ambientPressurePa"] = args.ambientPressure;
        j["dryRun"] = args.dryRun;
        if (!args.backup.empty()) j["backup"] = args.backup;
        j["storedValues"] = contents.storedValues;
        j["rowsRead"] = outcomes.read;
        j["rowsRewritten"] = rewritten - static_cast<long long>(result.lostRows);
        if (result.lostRows > 0) j["rowsLost"] = result.lostRows;
        nlohmann::json left = nlohmann::json::object();
        for (const auto& [outcome, n] : outcomes.byOutcome)
            if (outcome != RowOutcome::Rewritten) left[outcomeKey(outcome)] = n;
        j["rowsLeftAlone"] = left;
        nlohmann::json list = nlohmann::json::array();
        for (const CString& text : messages.order)
            list.push_back({{"text", text.toUtf8()}, {"count", messages.counts[text]}});
        j["messages"] = list;
        if (args.dryRun) {
            nlohmann::json rows = nlohmann::json::array();
            for (const RowReport& r : outcomes.preview)
                rows.push_back({{"fieldId", r.fieldId}, {"uomType", r.uomType.toUtf8()}, {"before", r.before},
                                {"fromUnit", r.fromUnit.toUtf8()}, {"after", r.after}, {"toUnit", r.toUnit.toUtf8()}});
            j["preview"] = rows;
        }
        j["status"] = failed ? "databaseError" : "ok";
        if (!result.error.empty()) j["error"] = result.error;
        if (!result.commitError.empty()) j["commitError"] = result.commitError;
        std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    const char* heading = args.dryRun ? "Dry run of" : failed ? "Run on" : "Converted";
    std::fprintf(stderr, "%s %s with UOM set %d from %s, ambient pressure %s Pa%s\n", heading, args.project.c_str(),
                 args.setId, uomName.c_str(), formatDouble(args.ambientPressure).c_str(),
                 failed ? ", ended on a database error" : "");
    if (!args.backup.empty()) std::fprintf(stderr, "  backup written to %s\n", args.backup.c_str());
    std::fprintf(stderr, "  rows read:       %lld of %lld\n", outcomes.read, contents.storedValues);
    std::fprintf(stderr, "  rows %s:  %lld\n", args.dryRun ? "to rewrite" : "rewritten",
                 rewritten - static_cast<long long>(result.lostRows));
    if (result.lostRows > 0) std::fprintf(stderr, "  rows lost:       %zu (rewritten, then not committed)\n", result.lostRows);
    std::fprintf(stderr, "  rows left alone: %lld\n", outcomes.read - rewritten);
    for (const auto& [outcome, n] : outcomes.byOutcome)
        if (outcome != RowOutcome::Rewritten) std::fprintf(stderr, "    %8lld  %s\n", n, outcomeText(outcome));
    if (contents.storedValues > 0 && contents.fieldTypes == 0)
        std::fprintf(stderr, "  TblFieldLibrary holds no field types, so no value was converted\n");
    if (!messages.order.empty()) {
        std::fprintf(stderr, "  messages:\n");
        for (const CString& text : messages.order)
            std::fprintf(stderr, "    %8lld  %s\n", messages.counts[text], display(text).c_str());
    }
    if (args.dryRun) {
        std::fprintf(stderr, "  first rows that would change:\n");
        for (const RowReport& r : outcomes.preview)
            std::fprintf(stderr, "    FieldID %d (%s): %s \"%s\" -> %s \"%s\"\n", r.fieldId, display(r.uomType).c_str(),
                         valueText(r, r.before).c_str(), display(r.fromUnit).c_str(), valueText(r, r.after).c_str(),
                         display(r.toUnit).c_str());
        std::fprintf(stderr, "  nothing was written to %s\n", args.project.c_str());
    }
}

int runConvert(const ConvertArgs& args) {
    if (!(args.ambientPressure > 0.0) || !std::isfinite(args.ambientPressure))
        return fail(EXIT_USAGE, "--ambient-pressure must be a positive number of Pa");
    if (!pathExists(args.project)) return fail(EXIT_USAGE, "no such file: " + args.project);
    if (isDirectory(args.project)) return fail(EXIT_USAGE, args.project + " is a folder; give a project file");
    if (!args.backup.empty()) {
        if (pathExists(args.backup))
            return fail(EXIT_USAGE, "backup file " + args.backup + " exists already; choose a new name or remove it");
        if (!isDirectory(folderOf(args.backup)))
            return fail(EXIT_USAGE, "the folder of the backup file " + args.backup + " does not exist; create it first");
    }

    // The project: in a dry run a private in-memory copy, so the file is only read.
    CDaoDatabase project;
    try {
        if (args.dryRun)
            project.OpenCopyOf(args.project);
        else
            project.Open(args.project);
    } catch (const CDaoException& e) {
        return failOn(e, EXIT_USAGE, args.project + " is not a SQLite database",
                      "give a project file, e.g. one made by 'tavrolin demo'");
    }
    if (!args.dryRun && (project.IsReadOnly() || ::access(folderOf(args.project).c_str(), W_OK) != 0))
        return fail(EXIT_USAGE, args.project + " cannot be written (the file or its folder is read-only); "
                                "make both writable, or use --dry-run");
    ProjectContents contents;
    try {
        contents = checkProject(project);
    } catch (const CDaoException& e) {
        if (errorCode(e) == DAO_ERR_DATA_MISMATCH)
            return failOn(e, EXIT_DATABASE, args.project + " holds a value the run cannot read; nothing was written");
        return failOn(e, EXIT_USAGE, args.project + " is not a project database",
                      "it needs TblFieldData and TblFieldLibrary with their columns (see schema/project.sql)");
    }

    CDaoDatabase separateUomDb;
    CDaoDatabase* uomDb = &project;
    const std::string uomName = args.uomDb.empty() ? args.project : args.uomDb;
    if (!args.uomDb.empty() && args.uomDb != args.project) {
        if (!pathExists(args.uomDb) || isDirectory(args.uomDb)) return fail(EXIT_USAGE, "no such file: " + args.uomDb);
        try {
            DaoOpenOptions options;
            options.readOnly = true;
            separateUomDb.Open(args.uomDb, options);
        } catch (const CDaoException& e) {
            return failOn(e, EXIT_USAGE, args.uomDb + " is not a SQLite database");
        }
        uomDb = &separateUomDb;
    }
    // The set is read here exactly as the run will read it: a set that cannot
    // be used would otherwise rewrite every value into internal units with an
    // empty [UOM].
    std::map<std::int32_t, int> sets;
    int setRows = 0;
    try {
        sets = listUomSets(*uomDb);
        setRows = countUomSetRows(*uomDb, args.setId);
    } catch (const CDaoException& e) {
        return failOn(e, EXIT_USAGE, uomName + " holds no readable UOM sets",
                      "it needs TblUOMSetDetail with UOMSetID, UOMType and Unit; name another with --uom-db");
    }
    if (setRows == 0) {
        std::string held;
        for (const auto& [id, types] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
        return fail(EXIT_USAGE, "UOM set " + std::to_string(args.setId) + " is not in " + uomName +
                                    (held.empty() ? std::string("; it holds no UOM sets") : "; it holds sets " + held) +
                                    " (see 'tavrolin sets " + uomName + "')");
    }

    if (!args.backup.empty()) {
        try {
            project.BackupTo(args.backup);
        } catch (const CDaoException& e) {
            return failOn(e, EXIT_DATABASE, "could not write the backup " + args.backup);
        }
    }

    CHostApp host;
    host.m_pCurrentDatabase = uomDb;
    host.addProjectDatabase(PROJECT_KEY, &project);
    host.m_atmosphericPressure = args.ambientPressure;

    Progress progress(contents.storedValues, !args.quiet);
    Messages messages;
    Outcomes outcomes;
    RunResult result;
    {
        ScopedHostHooks hooks(
            [&](const CString& text, unsigned, unsigned) {
                messages.add(text);
                if (!args.quiet) {
                    progress.clear();
                    std::fprintf(stderr, "%s\n", display(text).c_str());
                }
                return IDOK;
            },
            [&](const RowReport& r) {
                ++outcomes.read;
                ++outcomes.byOutcome[r.outcome];
                if (r.outcome == RowOutcome::Rewritten && outcomes.preview.size() < PREVIEW_ROWS)
                    outcomes.preview.push_back(r);
                progress.step();
            });
        try {
            TavrolinEntry entry;
            entry.tavrolin(PROJECT_KEY, args.setId);
        } catch (const CDaoException& e) {
            result.error = describe(e);
        }
        // What the run wrote is committed now, so that a failure to commit is
        // told as such and not hidden in closing the database.
        try {
            project.CommitPending();
        } catch (const CDaoException&) {
            // Closing tries the commit again, waiting for the database.
        }
        const std::size_t pending = project.PendingWriteCount();
        try {
            project.Close();
        } catch (const CDaoException& e) {
            result.lostRows = pending;
            result.commitError = describe(e);
        }
        progress.finish();
    }

    printSummary(args, uomName, contents, outcomes, messages, result);
    if (!result.error.empty()) {
        std::fprintf(stderr, "tavrolin convert: the run ended on a database error: %s\n", result.error.c_str());
        if (result.commitError.empty())
            std::fprintf(stderr, "  the rows rewritten before it are kept; fix the cause and run again\n");
    }
    if (!result.commitError.empty())
        std::fprintf(stderr, "tavrolin convert: %zu rewritten rows could not be committed and are lost: %s\n",
                     result.lostRows, result.commitError.c_str());
    return result.error.empty() && result.commitError.empty() ? EXIT_OK : EXIT_DATABASE;
}

}  // namespace

void addConvertCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("convert", "Rewrite every stored value of PROJECT into the units of a UOM set");
    auto args = std::make_shared<ConvertArgs>();
    cmd->add_option("PROJECT", args->project, "The project database (a SQLite file)")->required();
    cmd->add_option("--set", args->setId, "The UOM set id to convert into")->required();
    cmd->add_option("--uom-db", args->uomDb, "The database holding TblUOMSetDetail (default: PROJECT)");
    cmd->add_option("--ambient-pressure", args->ambientPressure, "Ambient pressure in Pa for gauge units")
        ->capture_default_str();
    cmd->add_flag("--dry-run", args->dryRun, "Show what would change; leave PROJECT as it is");
    cmd->add_option("--backup", args->backup, "Write a copy of PROJECT to this new file before rewriting");
    cmd->add_flag("--quiet", args->quiet, "Print only the summary");
    cmd->add_flag("--json", args->json, "Print the summary as one JSON object on standard output");
    cmd->callback([args, &status] { status = runConvert(*args); });
}

}  // namespace tavrolin::cli
