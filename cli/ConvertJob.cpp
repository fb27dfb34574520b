// The convert job: checks, backup, the conversion run on the project, and the
// summary of what is in the project afterwards.
#include "cli/ConvertJob.h"

#include <cmath>
#include <map>
#include <vector>

#include "cli/Databases.h"
#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/ProjectQueries.h"
#include "cli/UnitCheck.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::cli {

namespace {

constexpr std::uint32_t PROJECT_KEY = 1;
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

// A row changes when its number or its unit does (NaN staying NaN is no change).
bool changes(const RowReport& r) {
    const bool sameNumber = r.before == r.after || (std::isnan(r.before) && std::isnan(r.after));
    return !sameNumber || r.fromUnit != r.toUnit;
}

ConvertOutcome refuse(int status, std::string line, nlohmann::json summary = nullptr) {
    return {status, std::move(line), std::move(summary)};
}

nlohmann::json previewRow(const RowReport& r) {
    return {{"fieldId", r.fieldId},         {"uomType", r.uomType.toUtf8()}, {"before", r.before},
            {"fromUnit", r.fromUnit.toUtf8()}, {"after", r.after},          {"toUnit", r.toUnit.toUtf8()},
            {"integer", r.integerValue}};
}

}  // namespace

ConvertOutcome runConvertJob(const ConvertRequest& request, const ConvertHooks& hooks) {
    const std::string shownProject = displayName(request.project);
    if (!(request.ambientPressure > 0.0) || !std::isfinite(request.ambientPressure))
        return refuse(EXIT_USAGE, "--ambient-pressure must be a positive number of Pa");
    if (request.busyTimeoutMs < 0) return refuse(EXIT_USAGE, "--busy-timeout must not be negative");
    if (std::string why = checkDatabaseFile(request.project, !request.dryRun); !why.empty())
        return refuse(EXIT_USAGE, why);
    if (!request.backup.empty()) {
        if (std::string why = checkBackupFile(request.backup); !why.empty()) return refuse(EXIT_USAGE, why);
    }
    const bool separateUomDb = !request.uomDb.empty() && request.uomDb != request.project;
    if (separateUomDb) {
        if (std::string why = checkDatabaseFile(request.uomDb, false); !why.empty()) return refuse(EXIT_USAGE, why);
    }

    // The project: in a dry run a private in-memory copy, so the file is only read.
    CDaoDatabase project;
    try {
        if (request.dryRun) {
            project.OpenCopyOf(request.project);
        } else {
            DaoOpenOptions options;
            options.busyTimeoutMs = request.busyTimeoutMs;
            project.Open(request.project, options);
        }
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
        const std::string text = hidePasswords(describe(e), request.project);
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
                             "it needs TblFieldData and TblFieldLibrary with their columns (see schema/project.sql)");
    }

    CDaoDatabase uomFile;
    CDaoDatabase* uomDb = &project;
    const std::string uomName = displayName(separateUomDb ? request.uomDb : request.project);
    if (separateUomDb) {
        try {
            DaoOpenOptions options;
            options.readOnly = true;
            options.busyTimeoutMs = request.busyTimeoutMs;
            uomFile.Open(request.uomDb, options);
        } catch (const CDaoException& e) {
            const OpenFailure failure = describeOpenFailure(e, request.uomDb);
            return refuse(failure.status, failure.line);
        }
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
    const UnitProblems problems = findUnitProblems(census, pairs);
    summary["check"] = toJson(problems);
    if (problems.any() && !request.allowInternal) {
        summary["status"] = "refused";
        summary["rowsRead"] = 0;
        summary["rowsRewritten"] = 0;
        summary["rowsLost"] = 0;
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

    Messages messages;
    long long read = 0;
    std::map<RowOutcome, long long> byOutcome;
    nlohmann::json preview = nlohmann::json::array();
    std::string runError, commitError;
    bool cancelled = false;
    std::size_t lostRows = 0;
    {
        ScopedHostHooks scoped(
            [&](const CString& text, unsigned, unsigned) {
                messages.add(text);
                if (hooks.onMessage) hooks.onMessage(text);
                return IDOK;
            },
            [&](const RowReport& r) {
                ++read;
                ++byOutcome[r.outcome];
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
        const std::size_t pending = project.PendingWriteCount();
        try {
            project.Close();
        } catch (const CDaoException& e) {
            lostRows = pending;
            commitError = hidePasswords(describe(e), request.project);
        }
    }

    const long long reported = byOutcome.count(RowOutcome::Rewritten) ? byOutcome.at(RowOutcome::Rewritten) : 0;
    const long long rewritten = reported - static_cast<long long>(lostRows);
    const bool failed = !runError.empty() || !commitError.empty();
    summary["rowsRead"] = read;
    summary["rowsRewritten"] = rewritten;
    summary["rowsLost"] = reported - rewritten;
    nlohmann::json left = nlohmann::json::object();
    for (const auto& [outcome, n] : byOutcome)
        if (outcome != RowOutcome::Rewritten) left[outcomeKey(outcome)] = n;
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
    if (!commitError.empty()) {
        outcome.status = EXIT_DATABASE;
        outcome.errorLine = std::to_string(reported - rewritten) +
                            " rewritten rows could not be committed and are lost: " + commitError;
    } else if (!runError.empty()) {
        outcome.status = EXIT_DATABASE;
        outcome.errorLine = "the run ended on a database error: " + runError +
                            "; the rows rewritten before it are kept; fix the cause and run again";
    } else if (cancelled) {
        outcome.status = EXIT_FAILED;
        outcome.errorLine = "the run was stopped; the " + std::to_string(rewritten) +
                            " rows rewritten before it are kept; run again to finish";
    }
    return outcome;
}

}  // namespace tavrolin::cli
