// The job's run: the library's entry called on the project with the host's
// hooks in place, and the account of what the database holds afterwards.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "job/Databases.h"
#include "job/Failure.h"
#include "job/HookCall.h"
#include "job/HostScope.h"
#include "job/JobSteps.h"
#include "job/RowTally.h"
#include "platform/LibraryHooks.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/ModuleState.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::job {

namespace {

constexpr std::uint32_t PROJECT_KEY = 1;

// Thrown from the run observer when the host asks the run to stop; the run
// closes its sets (committing what it wrote) and lets it pass.
struct StopRequested {};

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

// Whether the run's Update of a rewritten row writes anything: the layer
// writes only columns that differ, bit for bit, from the row as read.
bool writesSomething(const RowReport& r) {
    if (r.fromUnit != r.toUnit) return true;
    return std::memcmp(&r.before, &r.after, sizeof r.before) != 0;
}

PreviewRow previewRow(const RowReport& r) {
    return {r.fieldId, r.uomType.toUtf8(), r.before, r.fromUnit.toUtf8(), r.after, r.toUnit.toUtf8(), r.integerValue};
}

void countLeftAlone(RowsLeftAlone& left, RowOutcome outcome, long long n) {
    switch (outcome) {
        case RowOutcome::Rewritten: break;
        case RowOutcome::SkippedNullUnit: left.nullUnit += n; break;
        case RowOutcome::SkippedPercent: left.percent += n; break;
        case RowOutcome::SkippedNoValue: left.noValue += n; break;
        case RowOutcome::SkippedUnknownFieldType: left.unknownFieldType += n; break;
        case RowOutcome::SkippedEmptyUomType: left.emptyUomType += n; break;
        case RowOutcome::SkippedOutOfRange: left.outOfRange += n; break;
    }
}

// "1 row ... is", "2 rows ... are".
std::string rows(long long n, const std::string& what, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? " row" : " rows") + what + (n == 1 ? one : many);
}

}  // namespace

Step runAndAccount(JobState& job) {
    const ConvertRequest& request = job.request;
    const ConvertHooks& hooks = job.hooks;
    // The census has served the check; of a project with many field types
    // its groups are large, and the run needs only its counts.
    const ProjectContents contents = job.census.contents;
    job.census = ProjectCensus{};
    job.census.contents = contents;
    job.problems = UnitProblems{};

    ScopedHostApp scope;
    CHostApp& host = scope.host();
    host.m_pCurrentDatabase = job.uomDb;
    host.addProjectDatabase(PROJECT_KEY, &job.project);
    host.m_atmosphericPressure = request.ambientPressure;
    // The library keeps the last UOM set it loaded from one run to the next,
    // known by its id alone. The check read the set as the UOM database holds
    // it now; the run must convert with that set, not one cached from another
    // database or from before the set was changed.
    releaseLoadedUomSets();

    Messages messages;
    long long read = 0;
    long long meantToWrite = 0;  // rewritten rows whose Update writes a change
    std::array<long long, static_cast<std::size_t>(RowOutcome::SkippedOutOfRange) + 1> byOutcome{};
    std::string runError, commitError;
    bool cancelled = false;
    long long changed = 0;
    ConvertSummary& s = job.summary;
    RowTally tally(request.dryRun);
    // A hook that threw: its text, and the run stopped as on request.
    std::optional<std::string> hookFailure;
    const long long progressEvery = progressInterval(hooks.progressEveryRows);
    long long progressTold = 0;
    const long long total = job.census.contents.storedValues;
    const std::size_t previewLimit = request.previewLimit == 0 ? SIZE_MAX : request.previewLimit;
    {
        ScopedHostHooks scoped(
            [&](const CString& text, unsigned, unsigned) {
                messages.add(text);
                if (hooks.onMessage && !hookFailure &&
                    !callHook("onMessage", [&] { hooks.onMessage(text.toUtf8()); }, hookFailure))
                    throw StopRequested{};
                return IDOK;
            },
            [&](const RowReport& r) {
                ++read;
                ++byOutcome[static_cast<std::size_t>(r.outcome)];
                if (r.outcome == RowOutcome::Rewritten) {
                    if (writesSomething(r)) ++meantToWrite;
                    const bool change = changes(r);
                    changed += change ? 1 : 0;
                    if (request.dryRun && change && s.preview.size() < previewLimit) s.preview.push_back(previewRow(r));
                    tally.addRewritten(r);
                }
                if (hooks.onProgress && read % progressEvery == 0) {
                    progressTold = read;
                    if (!callHook("onProgress", [&] { hooks.onProgress(read, total); }, hookFailure))
                        throw StopRequested{};
                }
                bool stop = false;
                if (hooks.stopRequested && !callHook("stopRequested", [&] { stop = hooks.stopRequested(); }, hookFailure))
                    throw StopRequested{};
                if (stop) throw StopRequested{};
            });
        try {
            TavrolinEntry entry;
            entry.tavrolin(PROJECT_KEY, request.setId);
        } catch (const CDaoException& e) {
            runError = hidePasswords(hidePasswords(describe(e), request.project), request.uomDb);
        } catch (const StopRequested&) {
            cancelled = true;
        }
        // The last rows, when the interval left them untold.
        if (hooks.onProgress && !hookFailure && progressTold != read &&
            !callHook("onProgress", [&] { hooks.onProgress(read, total); }, hookFailure))
            cancelled = true;
        // What the run wrote is committed now, so that a failure to commit is
        // told as such and not hidden in closing the database.
        try {
            job.project.CommitPending();
        } catch (const CDaoException&) {
            // Closing tries the commit again, waiting for the database.
        }
        try {
            job.project.Close();
        } catch (const CDaoException& e) {
            commitError = hidePasswords(hidePasswords(describe(e), request.project), request.uomDb);
        }
    }

    // What the file holds, whatever the run believed it wrote: of the rows
    // it rewrote, those whose Update changed something count as rewritten
    // only when committed; the others hold their new value already.
    const long long reported = byOutcome[static_cast<std::size_t>(RowOutcome::Rewritten)];
    const long long committed = static_cast<long long>(job.project.CommittedWriteCount());
    const long long lost = std::max(0LL, meantToWrite - committed);
    const long long rewritten = reported - lost;
    const bool failed = !runError.empty() || !commitError.empty() || lost > 0;
    s.rowsRead = read;
    s.rowsRewritten = rewritten;
    s.rowsLost = lost;
    s.rowsChanged = changed;
    tally.fill(s);
    for (std::size_t i = 0; i < byOutcome.size(); ++i) countLeftAlone(s.rowsLeftAlone, static_cast<RowOutcome>(i), byOutcome[i]);
    for (const CString& text : messages.order) s.messages.push_back({text.toUtf8(), messages.counts[text]});
    s.status = failed ? RunStatus::DatabaseError : cancelled ? RunStatus::Cancelled : RunStatus::Ok;
    if (!runError.empty()) s.error = runError;
    if (!commitError.empty()) s.commitError = commitError;

    if (!commitError.empty())
        return Stop{JobFailure::DatabaseError,
                    (runError.empty() ? "" : "the run ended on a database error: " + runError + "; ") +
                        std::to_string(lost) + (lost == 1 ? " rewritten row" : " rewritten rows") +
                        " could not be committed and " + (lost == 1 ? "is" : "are") + " lost: " + commitError};
    if (!runError.empty())
        return Stop{JobFailure::DatabaseError,
                    "the run ended on a database error: " + runError + "; the " +
                        rows(rewritten, " rewritten before it", " is kept", " are kept") +
                        (lost > 0 ? ", " + rows(lost, " meant to be rewritten", " is not", " are not") : "") +
                        "; fix the cause and run again"};
    if (lost > 0)
        return Stop{JobFailure::DatabaseError, rows(lost, " meant to be rewritten", " is not in ", " are not in ") +
                                                   job.shownProject + "; run again to finish"};
    if (cancelled) {
        Stop stop{JobFailure::Stopped, std::string("the run was stopped") + (hookFailure ? ": " + *hookFailure : "") +
                                           "; the " + rows(rewritten, " rewritten before it", " is kept", " are kept") +
                                           "; run again to finish"};
        if (hookFailure) stop.fault.value = *hookFailure;
        return stop;
    }
    return std::nullopt;
}

}  // namespace tavrolin::job
