// The convert job: checks, backup, the conversion run on the project, and the
// summary of what is in the project afterwards.
#include "cli/ConvertJob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstring>
#include <utility>
#include <map>
#include <vector>

#include "cli/Databases.h"
#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/ProjectQueries.h"
#include "cli/ProjectSchema.h"
#include "cli/UnitCheck.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::cli {

namespace {

constexpr std::uint32_t PROJECT_KEY = 1;
constexpr std::uint32_t SCRATCH_KEY = 2;
constexpr std::size_t PREVIEW_ROWS = 10;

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

// Thrown from the run observer when the host asks the run to stop; the run
// closes its sets (committing what it wrote) and lets it pass.
struct StopRequested {};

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

struct Messages {
    std::vector<CString> order;
    std::map<CString, long long> counts;
    void add(const CString& text) {
        if (counts[text]++ == 0) order.push_back(text);
    }
};

// A row changes when its unit does, or its number by more than the rounding
// of a trip through internal units (NaN staying NaN is no change).
bool changes(const RowReport& r) {
    if (r.fromUnit != r.toUnit) return true;
    if (std::isnan(r.before) || std::isnan(r.after)) return std::isnan(r.before) != std::isnan(r.after);
    return std::fabs(r.after - r.before) > 1e-12 * std::max(std::fabs(r.before), std::fabs(r.after));
}

ConvertOutcome refuse(int status, std::string line, nlohmann::json summary = nullptr) {
    return {status, std::move(line), std::move(summary)};
}

// Whether the run's Update of a rewritten row writes anything: the layer
// writes only columns that differ, bit for bit, from the row as read.
bool writesSomething(const RowReport& r) {
    if (r.fromUnit != r.toUnit) return true;
    return std::memcmp(&r.before, &r.after, sizeof r.before) != 0;
}

nlohmann::json previewRow(const RowReport& r) {
    return {{"fieldId", r.fieldId},         {"uomType", r.uomType.toUtf8()}, {"before", r.before},
            {"fromUnit", r.fromUnit.toUtf8()}, {"after", r.after},          {"toUnit", r.toUnit.toUtf8()},
            {"integer", r.integerValue}};
}

// The library keeps the last UOM set it loaded from one run to the next,
// known by its id alone: a process that runs several jobs (the Python
// module) would convert with a set read from another database, or from
// before the set was changed, while the check read the set as it is now. A
// run on a scratch project of one row, asking for another set id, makes the
// library let go of it, so that the real run reads the set afresh. Nothing of
// it is shown.
void forgetLoadedUomSet(CHostApp& host, std::int32_t setId) {
    CDaoDatabase scratch;
    DaoOpenOptions options;
    options.create = true;
    scratch.Open(":memory:", options);
    scratch.Execute(std::string(PROJECT_SCHEMA_SQL) +
                    "INSERT INTO \"TblFieldData\" VALUES (1, 0, 0, 1, 1.0, NULL, 'm', NULL, 0);"
                    "INSERT INTO \"TblFieldLibrary\" VALUES (1, 'scratch', 'Length', 'Double');");
    CDaoDatabase* const current = std::exchange(host.m_pCurrentDatabase, &scratch);
    host.addProjectDatabase(SCRATCH_KEY, &scratch);
    {
        ScopedHostHooks silent([](const CString&, unsigned, unsigned) { return IDOK; }, RunObserver{});
        try {
            TavrolinEntry entry;
            entry.tavrolin(SCRATCH_KEY, setId == INT32_MIN ? INT32_MAX : setId - 1);
        } catch (const CDaoException&) {
            // The scratch run has nothing to lose; the real run reads its set
            // from its own database whatever became of this one.
        }
    }
    host.m_projectDatabases.pop_back();
    host.m_projectKeys.pop_back();
    host.m_pCurrentDatabase = current;
}

}  // namespace

ConvertOutcome runConvertJob(const ConvertRequest& request, const ConvertHooks& hooks) {
    const std::string shownProject = displayName(request.project);
    if (!(request.ambientPressure > 0.0) || !std::isfinite(request.ambientPressure))
        return refuse(EXIT_USAGE, "--ambient-pressure must be a positive number of Pa");
    if (request.busyTimeoutMs < 0) return refuse(EXIT_USAGE, "--busy-timeout must not be negative");
    if (std::string why = checkDatabaseFile(request.project, !request.dryRun); !why.empty())
        return refuse(EXIT_USAGE, why);
    // On a server the backup is a new schema of the project's database, which
    // the server refuses when it exists.
    if (!request.backup.empty() && !isServerName(request.project)) {
        if (std::string why = checkBackupFile(request.backup); !why.empty()) return refuse(EXIT_USAGE, why);
    }
    const bool separateUomDb = !request.uomDb.empty() && request.uomDb != request.project;
    if (separateUomDb) {
        if (std::string why = checkDatabaseFile(request.uomDb, false); !why.empty()) return refuse(EXIT_USAGE, why);
    }

    // The project: in a dry run a private in-memory copy, so the file is only read.
    CDaoDatabase project;
    try {
        DaoOpenOptions options;
        options.busyTimeoutMs = request.busyTimeoutMs;
        if (request.dryRun)
            project.OpenCopyOf(request.project, options);
        else
            project.Open(request.project, options);
    } catch (const CDaoException& e) {
        const OpenFailure failure = describeOpenFailure(e, request.project);
        return refuse(failure.status, failure.line);
    }
    if (!request.dryRun && project.IsReadOnly())
        return refuse(EXIT_USAGE, shownProject + " cannot be written (the file or its folder is read-only); "
                                                 "make both writable, or use --dry-run");

    const auto databaseError = [&](const CDaoException& e, int status, const std::string& what,
                                   const std::string& otherwise = "") {
        std::string advice = adviceFor(e);
        if (advice.empty()) advice = otherwise;
        const std::string text = hidePasswords(hidePasswords(describe(e), request.project), request.uomDb);
        if (isDatabaseFault(e)) return refuse(EXIT_DATABASE, "could not read " + shownProject + ": " + text);
        return refuse(errorCode(e) == DAO_ERR_BUSY ? EXIT_DATABASE : status,
                      what + ": " + text + (advice.empty() ? "" : "; " + advice));
    };

    ProjectCensus census;
    try {
        census = surveyProject(project);
    } catch (const CDaoException& e) {
        if (errorCode(e) == DAO_ERR_DATA_MISMATCH)
            return databaseError(e, EXIT_DATABASE, shownProject + " holds a value the run cannot read; nothing was written");
        if (errorCode(e) == DAO_ERR_BUSY)
            return databaseError(e, EXIT_DATABASE, shownProject + " is locked by another program");
        return databaseError(e, EXIT_USAGE, shownProject + " is not a project database",
                             std::string("it needs TblFieldData and TblFieldLibrary with their columns (see ") +
                                 (isServerName(request.project) ? "schema/project.postgres.sql)" : "schema/project.sql)"));
    }

    CDaoDatabase uomFile;
    CDaoDatabase* uomDb = &project;
    const std::string uomName = displayName(separateUomDb ? request.uomDb : request.project);
    if (separateUomDb) {
        if (auto failure = openForReading(uomFile, request.uomDb, request.busyTimeoutMs))
            return refuse(failure->status, failure->line);
        uomDb = &uomFile;
    }
    // The set is read here exactly as the run will read it: a set that cannot
    // be used would otherwise rewrite every value into internal units with an
    // empty [UOM].
    std::map<std::int32_t, int> sets;
    std::vector<std::pair<CString, CString>> pairs;
    try {
        sets = listUomSets(*uomDb);
        pairs = readUomSet(*uomDb, request.setId);
    } catch (const CDaoException& e) {
        return databaseError(e, EXIT_USAGE, uomName + " holds no readable UOM sets",
                             "it needs TblUOMSetDetail with UOMSetID, UOMType and Unit; name another with --uom-db");
    }
    if (pairs.empty()) {
        std::string held;
        for (const auto& [id, types] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
        return refuse(EXIT_USAGE, "UOM set " + std::to_string(request.setId) + " is not in " + uomName +
                                      (held.empty() ? std::string("; it holds no UOM sets")
                                                    : "; it holds sets " + held) +
                                      " (see 'tavrolin sets " + uomName + "')");
    }

    nlohmann::json summary;
    summary["project"] = shownProject;
    summary["uomDatabase"] = uomName;
    summary["uomSetId"] = request.setId;
    summary["ambientPressurePa"] = request.ambientPressure;
    summary["dryRun"] = request.dryRun;
    summary["allowInternal"] = request.allowInternal;
    if (!request.backup.empty()) summary["backup"] = displayName(request.backup);
    summary["storedValues"] = census.contents.storedValues;
    summary["fieldTypes"] = census.contents.fieldTypes;

    // The check before writing: values that the run could only take as, or
    // write in, internal units.
    UnitProblems problems = findUnitProblems(census, pairs);
    if (problems.any()) {
        // The quick census counts rows without a value too, which a run
        // leaves alone: the rows are walked to tell exactly what the run meets.
        try {
            census = surveyProjectExactly(project);
        } catch (const CDaoException& e) {
            return databaseError(e, EXIT_DATABASE, shownProject + " could not be read to the end");
        }
        problems = findUnitProblems(census, pairs);
    }
    summary["check"] = toJson(problems);
    if (problems.any() && !request.allowInternal) {
        summary["status"] = "refused";
        summary["rowsRead"] = 0;
        summary["rowsRewritten"] = 0;
        summary["rowsLost"] = 0;
        summary["rowsLeftAlone"] = nlohmann::json::object();
        summary["messages"] = nlohmann::json::array();
        if (request.dryRun) summary["preview"] = nlohmann::json::array();
        return refuse(EXIT_USAGE,
                      shownProject + ": " + countLine(problems, request.setId) +
                          "; nothing was written (correct them, or run with --allow-internal to convert anyway)",
                      std::move(summary));
    }

    if (!request.backup.empty()) {
        try {
            project.BackupTo(request.backup);
        } catch (const CDaoException& e) {
            return databaseError(e, EXIT_DATABASE, "could not write the backup " + displayName(request.backup));
        }
    }

    CHostApp host;
    host.m_pCurrentDatabase = uomDb;
    host.addProjectDatabase(PROJECT_KEY, &project);
    host.m_atmosphericPressure = request.ambientPressure;
    try {
        forgetLoadedUomSet(host, request.setId);
    } catch (const CDaoException& e) {
        return databaseError(e, EXIT_FAILED, "could not prepare the run");
    }

    Messages messages;
    long long read = 0;
    long long meantToWrite = 0;  // rewritten rows whose Update writes a change
    // Rows by what became of them, indexed by RowOutcome (counted for every row).
    std::array<long long, static_cast<std::size_t>(RowOutcome::SkippedOutOfRange) + 1> byOutcome{};
    nlohmann::json preview = nlohmann::json::array();
    std::string runError, commitError;
    bool cancelled = false;
    {
        ScopedHostHooks scoped(
            [&](const CString& text, unsigned, unsigned) {
                messages.add(text);
                if (hooks.onMessage) hooks.onMessage(text);
                return IDOK;
            },
            [&](const RowReport& r) {
                ++read;
                ++byOutcome[static_cast<std::size_t>(r.outcome)];
                if (r.outcome == RowOutcome::Rewritten && writesSomething(r)) ++meantToWrite;
                if (request.dryRun && r.outcome == RowOutcome::Rewritten && preview.size() < PREVIEW_ROWS &&
                    changes(r))
                    preview.push_back(previewRow(r));
                if (hooks.onProgress) hooks.onProgress(read, census.contents.storedValues);
                if (hooks.stopRequested && hooks.stopRequested()) throw StopRequested{};
            });
        try {
            TavrolinEntry entry;
            entry.tavrolin(PROJECT_KEY, request.setId);
        } catch (const CDaoException& e) {
            runError = hidePasswords(describe(e), request.project);
        } catch (const StopRequested&) {
            cancelled = true;
        }
        // What the run wrote is committed now, so that a failure to commit is
        // told as such and not hidden in closing the database.
        try {
            project.CommitPending();
        } catch (const CDaoException&) {
            // Closing tries the commit again, waiting for the database.
        }
        try {
            project.Close();
        } catch (const CDaoException& e) {
            commitError = hidePasswords(describe(e), request.project);
        }
    }

    // What the file holds, whatever the run believed it wrote: of the rows
    // it rewrote, those whose Update changed something count as rewritten
    // only when committed; the others hold their new value already.
    const long long reported = byOutcome[static_cast<std::size_t>(RowOutcome::Rewritten)];
    const long long committed = static_cast<long long>(project.CommittedWriteCount());
    const long long lost = std::max(0LL, meantToWrite - committed);
    const long long rewritten = reported - lost;
    const bool failed = !runError.empty() || !commitError.empty() || lost > 0;
    summary["rowsRead"] = read;
    summary["rowsRewritten"] = rewritten;
    summary["rowsLost"] = lost;
    nlohmann::json left = nlohmann::json::object();
    for (std::size_t i = 0; i < byOutcome.size(); ++i) {
        const auto outcome = static_cast<RowOutcome>(i);
        if (outcome != RowOutcome::Rewritten && byOutcome[i] > 0) left[outcomeKey(outcome)] = byOutcome[i];
    }
    summary["rowsLeftAlone"] = left;
    nlohmann::json list = nlohmann::json::array();
    for (const CString& text : messages.order)
        list.push_back({{"text", text.toUtf8()}, {"count", messages.counts[text]}});
    summary["messages"] = list;
    if (request.dryRun) summary["preview"] = preview;
    summary["status"] = failed ? "databaseError" : cancelled ? "cancelled" : "ok";
    if (!runError.empty()) summary["error"] = runError;
    if (!commitError.empty()) summary["commitError"] = commitError;

    ConvertOutcome outcome;
    outcome.summary = std::move(summary);
    // "1 row ... is", "2 rows ... are".
    const auto rows = [](long long n, const std::string& what, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? " row" : " rows") + what + (n == 1 ? one : many);
    };
    if (!commitError.empty()) {
        outcome.status = EXIT_DATABASE;
        outcome.errorLine = (runError.empty() ? "" : "the run ended on a database error: " + runError + "; ") +
                            std::to_string(lost) + (lost == 1 ? " rewritten row" : " rewritten rows") +
                            " could not be committed and " + (lost == 1 ? "is" : "are") + " lost: " + commitError;
    } else if (!runError.empty()) {
        outcome.status = EXIT_DATABASE;
        outcome.errorLine = "the run ended on a database error: " + runError + "; the " +
                            rows(rewritten, " rewritten before it", " is kept", " are kept") +
                            (lost > 0 ? ", " + rows(lost, " meant to be rewritten", " is not", " are not") : "") +
                            "; fix the cause and run again";
    } else if (lost > 0) {
        outcome.status = EXIT_DATABASE;
        outcome.errorLine = rows(lost, " meant to be rewritten", " is not in ", " are not in ") + shownProject +
                            "; run again to finish";
    } else if (cancelled) {
        outcome.status = EXIT_FAILED;
        outcome.errorLine = "the run was stopped; the " +
                            rows(rewritten, " rewritten before it", " is kept", " are kept") + "; run again to finish";
    }
    return outcome;
}

}  // namespace tavrolin::cli
