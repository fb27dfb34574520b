// Moving a project between databases and engines, and giving a project back
// the rows of its backup: the project's three tables (TblFieldData,
// TblFieldLibrary, TblUOMSetDetail) copied exactly, every value with its
// type and bits, NULL as NULL, rows in their order, in one transaction that
// commits whole or leaves nothing.
//
//   copyProject    SQLite or PostgreSQL to SQLite or PostgreSQL: a new file,
//                  or a server database that holds no project tables yet
//   restoreProject the project's rows replaced by a backup's: a file that
//                  `convert --backup` wrote, or on a server the schema it made
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

struct CopyRequest {
    std::string source;       // a project: a SQLite file or a postgresql:// URI
    // A new SQLite file (refused when something is there), or a server
    // database that exists and holds none of the project tables.
    std::string destination;
    int busyTimeoutMs = 5000;  // how long to wait for another program's lock
};

struct RestoreRequest {
    std::string project;  // a SQLite file or a postgresql:// URI
    // The backup: a SQLite file or a postgresql:// URI (its tables found
    // through its search path); for a project on a server, a name that is
    // neither a file nor a URI is a schema of the project's own database, as
    // `convert --backup NAME` writes it.
    std::string from;
    int busyTimeoutMs = 5000;
};

// Called on the job's thread, while it runs. Each may be left empty. A hook
// that throws stops the job, which writes nothing and answers Stopped with
// the exception's text; the exception goes no further.
struct CopyHooks {
    // After every `progressEveryRows` rows written, and after the last;
    // `total` is the rows of the three tables.
    std::function<void(long long done, long long total)> onProgress;
    long long progressEveryRows = 1000;  // below 1 counts as 1
    // Polled after each row; true stops the job, which then writes nothing.
    std::function<bool()> stopRequested;
};

// One table: its rows as the database held them before (restore) and as it
// holds them afterwards.
struct TableRows {
    std::string table;
    long long rowsBefore = 0;
    long long rowsAfter = 0;
};

// What a copy or restore did. Names of databases are shown without passwords.
struct CopySummary {
    std::string source;       // the copy's source, or the backup restored from
    std::string destination;  // the copy's destination, or the project restored
    std::vector<TableRows> tables;
    // Columns, as "Table.Column", that one side has and the other lacks,
    // which the job could not carry over (or left NULL in the rows written).
    std::vector<std::string> columnsLeftOut;
};

struct CopyResult {
    JobFailure failure = JobFailure::None;
    // The one line that tells a refusal or failure; empty when done.
    std::string errorLine;
    Fault fault;  // as in ConvertResult
    std::optional<CopySummary> summary;  // present when done

    bool ok() const { return failure == JobFailure::None; }
};

// Copies the project `source` into `destination`. Before anything is
// written it checks that the source holds the three tables with the columns
// of the schema (share/tavrolin/project.sql), that the destination is a new
// file or a database without project tables (Exists otherwise), and,
// row by row as it copies, that each value goes into the destination's
// column as it is (a number in a number column, text in a text column; on a
// server integers of 32 bits and no NaN in SQLite), refusing the first that
// would not with its table, row and column, and leaving nothing written.
// Never throws for what the databases hold.
TAVROLIN_JOB_API CopyResult copyProject(const CopyRequest& request, const CopyHooks& hooks = {});

// Replaces the rows of the three tables of `project` with those of the
// backup `from`, in one transaction under the project's run lock (no
// conversion run is under way meanwhile). A backup that is not a project
// is refused (NotAProject), and so is `project` itself as its backup. The
// summary tells each table's rows before and after. Never throws for what
// the databases hold.
TAVROLIN_JOB_API CopyResult restoreProject(const RestoreRequest& request, const CopyHooks& hooks = {});

// The summary as the JSON object that `tavrolin copy --json` and `tavrolin
// restore --json` print; `indent` < 0 for one line.
TAVROLIN_JOB_API std::string toJson(const CopySummary& summary, int indent = 2);

}  // namespace tavrolin
