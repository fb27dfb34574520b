// The checked conversion job: everything `tavrolin convert` does to one
// project, as one call for any host. Before anything is written it checks the
// request, opens and surveys the project, reads the UOM set and checks that
// the run would meet no unit or type it could only take or write as internal
// units; then it backs the project up if asked, runs the library's
// conversion and accounts for every row as the database holds it afterwards.
//
// Unlike the raw entry (TavrolinEntry::tavrolin), which converts whatever it
// is given and shows its problems as message boxes, the job refuses a project
// it could not convert right and leaves it as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavrolin/Errors.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

// One request; every field but `project` and `setId` has its default.
struct ConvertRequest {
    std::string project;          // a SQLite file or a postgresql:// URI
    std::int32_t setId = 0;       // the UOM set to convert into
    std::string uomDb;            // the database of the UOM set; empty: the project
    double ambientPressure = 101325.0;  // Pa, for gauge units
    bool dryRun = false;          // run on a private copy; the project is only read
    // Write a consistent copy here first (a new file; on a server a new
    // schema). Absent: no backup. Present and empty (or blank): refused.
    std::optional<std::string> backup;
    bool allowInternal = false;   // run even where values would be read or written in internal units
    int busyTimeoutMs = 5000;     // how long to wait for another program's lock
    std::size_t previewLimit = 10;  // dry run: the rows that would change to list; 0 for all
    // How many runs convert projects on the same server at once, this one
    // included (below 1 counts as 1): each then writes through its share of
    // the sessions a run opens on a server.
    int runsAtOnce = 1;
};

// Called on the job's thread, while it runs. Each may be left empty.
//
// A hook that throws ends the job as a stop does: the run closes, the rows
// it wrote before are committed, kept and counted, and the job answers
// Stopped with the exception's text (what() of a std::exception) in its
// error line; the exception goes no further (runConvertJob never throws).
struct ConvertHooks {
    // Each message of the library, as it is shown (UTF-8).
    std::function<void(const std::string& text)> onMessage;
    // After every `progressEveryRows` rows the run walks, and once after the
    // last; `total` is the number of stored values.
    std::function<void(long long done, long long total)> onProgress;
    long long progressEveryRows = 1000;  // below 1 counts as 1
    // Polled after each row; true stops the run cleanly: the rows written so
    // far are committed and stay written, and the summary says "cancelled".
    std::function<bool()> stopRequested;
};

// One finding of the check before writing.
struct CheckFinding {
    std::string type;  // the UOM type looked up (set units and missing types)
    std::string unit;  // the unit (stored units and set units)
    long long rows = 0;
    std::vector<std::string> suggestions;  // catalogue names near `unit`
};

struct CheckFindings {
    std::vector<CheckFinding> storedUnitsNotInCatalogue;  // would be read as internal units
    std::vector<CheckFinding> typesNotInSet;              // would be written in internal units with an empty [UOM]
    std::vector<CheckFinding> setUnitsNotInCatalogue;     // would be written in internal units under that name
    bool any() const {
        return !storedUnitsNotInCatalogue.empty() || !typesNotInSet.empty() || !setUnitsNotInCatalogue.empty();
    }
};

// Rows the run walked and left as they were, by reason.
struct RowsLeftAlone {
    long long nullUnit = 0;          // [UOM] is NULL
    long long percent = 0;           // [UOM] is "Percent"
    long long noValue = 0;           // both values NULL
    long long unknownFieldType = 0;  // [FieldTypeID] not in TblFieldLibrary
    long long emptyUomType = 0;      // the field type's [UOMBasis] is empty
    long long outOfRange = 0;        // the converted value cannot be stored
};

struct MessageCount {
    std::string text;
    long long count = 0;
};

// A row the dry run would change.
struct PreviewRow {
    std::int32_t fieldId = 0;
    std::string uomType;
    double before = 0.0;
    std::string fromUnit;
    double after = 0.0;
    std::string toUnit;
    bool integer = false;  // the value is [LongValue]
};

// Dry run: rewritten rows of one UOM type from one unit into another.
struct TypeChange {
    std::string uomType;
    std::string fromUnit;
    std::string toUnit;
    long long rows = 0;
};

// Integer values ([LongValue]) whose conversion has a fraction, which the
// integer column cannot keep: the stored number is the converted one cut
// toward zero.
struct FractionsLost {
    long long rows = 0;
    double largest = 0.0;          // the largest fraction cut off
    std::int32_t largestFieldId = 0;
    std::string fromUnit, toUnit;  // of that row
    double before = 0.0, converted = 0.0;
};

// Values whose unit changes currency: the catalogue holds no exchange rates,
// so the number is kept (only a mass, mole, volume, energy or time part is
// converted).
struct CurrencyKept {
    std::string fromUnit;
    std::string toUnit;
    long long rows = 0;
};

enum class RunStatus { Ok, Refused, DatabaseError, Cancelled };

// What the job found and did. Names of databases are shown without passwords.
struct ConvertSummary {
    RunStatus status = RunStatus::Ok;
    std::string project;
    std::string uomDatabase;
    std::int32_t uomSetId = 0;
    double ambientPressurePa = 101325.0;
    bool dryRun = false;
    bool allowInternal = false;
    std::optional<std::string> backup;  // where the backup was written
    long long storedValues = 0;         // rows of TblFieldData
    long long fieldTypes = 0;           // rows of TblFieldLibrary
    long long rowsRead = 0;
    long long rowsRewritten = 0;        // as the database holds them afterwards
    long long rowsLost = 0;             // meant to be rewritten and not in the database
    long long rowsChanged = 0;          // of the rewritten rows, those whose value or unit changes
    RowsLeftAlone rowsLeftAlone;
    std::vector<MessageCount> messages; // each distinct message, in the order first shown
    CheckFindings check;
    std::vector<PreviewRow> preview;    // dry run only: the first rows that would change
    std::vector<TypeChange> byType;     // dry run only: every rewrite by type and units, in order first met
    FractionsLost fractionsLost;        // warnings, which change no exit status
    std::vector<CurrencyKept> currencyKept;
    std::optional<std::string> error;        // what ended the job: the database error of the run, or the backup that failed
    std::optional<std::string> commitError;  // the failure to commit at the end
};

struct ConvertResult {
    JobFailure failure = JobFailure::None;
    // The one line that tells a refusal or failure, in the C++ API's names
    // (render(fault.text)); empty when done.
    std::string errorLine;
    // The refusal or failure as its facts, for a host to tell in its own words.
    Fault fault;
    // Present once the project was surveyed and the set read (a refusal by
    // the check included); absent for a request refused before that.
    std::optional<ConvertSummary> summary;

    bool ok() const { return failure == JobFailure::None; }
};

// Runs the job. Never throws: every refusal and failure comes back in the
// result, a hook that throws as Stopped (see ConvertHooks), anything else
// that goes wrong (memory) as Failed. One job runs at a time
// in a process (the library's state is the process's); a second caller waits.
TAVROLIN_JOB_API ConvertResult runConvertJob(const ConvertRequest& request, const ConvertHooks& hooks = {});

// The summary as the JSON object that `tavrolin convert --json` prints;
// `indent` < 0 for one line.
TAVROLIN_JOB_API std::string toJson(const ConvertSummary& summary, int indent = 2);

// The kind's name, for messages and bindings ("refusedByCheck", "exists", ...).
TAVROLIN_JOB_API const char* failureName(JobFailure failure);

}  // namespace tavrolin
