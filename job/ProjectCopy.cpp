// Copying a project to another database and restoring one from its backup,
// as their steps: the request, the sides opened and checked, the load.
#include "tavrolin/ProjectCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "job/Failure.h"
#include "job/Files.h"
#include "job/TableTransfer.h"

namespace tavrolin {

namespace {

using job::Step;
using job::Stop;
using job::TransferSide;

// Copies a project's tables into a database that has none of them, or replaces a project's rows
// with those of a backup. Both ways describe each database as a TransferSide, refuse what can be
// refused before opening anything, then open and check the side read from before the side written
// to. The rows go over inside one load on the written side, between BeginLoad and CommitLoad, so a
// step that fails on the way returns before the commit. The rows counted afterwards go into the
// summary, and the first Stop met becomes the result.
constexpr auto failed = &job::stopped<CopyResult>;

// "" when a new file may be written at `name`, else why not.
std::string checkNewFile(const std::string& name) {
    // This is an early answer only: another program can still make the file afterwards, so
    // copyProject also handles DAO_ERR_EXISTS from OpenNew and from CommitLoad.
    if (job::pathExists(name)) return name + " exists already; copy into a new file, or remove it first";
    const std::string folder = job::folderOf(name);
    if (!job::isDirectory(folder)) return "the folder of " + name + " does not exist; create it first";
    // The file is not there yet, so the right to make it is the folder's.
    if (::access(folder.c_str(), W_OK) != 0) return "permission denied: " + name + " cannot be written in " + folder;
    return "";
}

// Opens `side` read-only, or says why it cannot.
Step openForReading(TransferSide& side, CDaoDatabase& db, int busyTimeoutMs) {
    if (auto failure = job::openForReading(db, side.name, busyTimeoutMs)) return Stop{failure->kind, failure->line};
    // Set only once the open has succeeded. The side keeps a pointer to the caller's database,
    // which must therefore outlive every use of the side.
    side.db = &db;
    return std::nullopt;
}

// The project tables of `side` with their columns, or the refusal of a
// side that is not a project (`what` names it in the line).
Step readProjectColumns(const TransferSide& side, const std::string& what, job::TableColumns& columns) {
    // Needs side.db and side.sql set, so it comes after the open and after refusedWithoutSql.
    try {
        columns = job::readTableColumns(*side.db, side.schema);
    } catch (const CDaoException& e) {
        return job::sideStop(side, e, "could not read " + side.shown);
    }
    if (std::string missing = job::missingFromProject(columns, *side.sql); !missing.empty())
        return Stop{JobFailure::NotAProject, what + ": " + missing + " (see " + job::schemaFileFor(side.name) + ")"};
    return std::nullopt;
}

// The tables a database holds of the project's, by name ("" when none).
std::string projectTablesIn(const job::TableColumns& columns) {
    // columns runs parallel to projectTables(): entry i holds the columns of table i, and is empty
    // where the database lacks that table.
    std::string held;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].empty()) held += (held.empty() ? "" : ", ") + std::string(job::projectTables()[i].name);
    return held;
}

// The rows each table of `db` holds, as one read counts them. The read ends
// once it has counted, before its first row: a server would sort a whole
// table for that row (0.12 s of 0.55 s, copying 1M rows into one).
std::vector<long long> countRows(CDaoDatabase& db, const std::string& schema) {
    // A type of its own, so that the catch below takes only the deliberate exit; a CDaoException
    // passes through to the caller, and both callers count inside a try.
    struct Counted {};
    std::vector<DaoTableRead> reads;
    // One column is enough for a count, and the empty orderColumn asks for no sorting.
    for (const job::ProjectTable& t : job::projectTables())
        reads.push_back({.table = t.name, .columns = {t.orderColumn}, .orderColumn = {}, .schema = schema});
    std::vector<long long> rows;
    try {
        db.ReadTables(
            reads,
            [&](const std::vector<long long>& n) {
                // Copied out before the throw, since n belongs to the read that the throw ends.
                rows = n;
                throw Counted{};
            },
            [](std::size_t, const std::vector<DaoValue>&) { return false; });
    } catch (const Counted&) {
        // Every table counted.
    }
    return rows;
}

Stop stopOf(const job::OpenFailure& failure) { return {failure.kind, failure.line}; }

// The refusal of a side whose engine the job writes no SQL for; `what` says
// what is made ("copies are made between").
std::optional<Stop> refusedWithoutSql(const TransferSide& side, const std::string& what) {
    // Later steps dereference side.sql without a test, so both sides must pass here first.
    if (side.sql != nullptr) return std::nullopt;
    return Stop{JobFailure::InvalidRequest, job::withoutSql(what, side.shown, job::engineOf(side.name))};
}

Stop busyTimeoutStop(int busyTimeoutMs) {
    return job::stopWith(JobFailure::InvalidRequest, job::words(Parameter::BusyTimeout, " must not be negative"),
                         Parameter::BusyTimeout, std::to_string(busyTimeoutMs));
}

}  // namespace

// The destination must be new: a file that does not exist yet, or a server database without
// project tables. Its tables are made in the same load as its rows.
CopyResult copyProject(const CopyRequest& request, const CopyHooks& hooks) {
    // Only names and what follows from them are filled in here; db stays null until the side is
    // opened.
    TransferSide from{.db = nullptr, .schema = {}, .name = request.source, .shown = job::displayName(request.source),
                      .server = job::isServerName(request.source), .sql = job::engineSqlFor(request.source)};
    TransferSide to{.db = nullptr, .schema = {}, .name = request.destination,
                    .shown = job::displayName(request.destination), .server = job::isServerName(request.destination),
                    .sql = job::engineSqlFor(request.destination)};
    if (job::blank(request.source)) return failed({JobFailure::InvalidRequest, "no source project was named"});
    if (job::blank(request.destination)) return failed({JobFailure::InvalidRequest, "no destination was named"});
    if (request.busyTimeoutMs < 0) return failed(busyTimeoutStop(request.busyTimeoutMs));
    // Compares the names as written. Another spelling of an existing source file is still refused,
    // by checkNewFile, because the destination then exists.
    if (request.source == request.destination)
        return failed({JobFailure::InvalidRequest, "the source and the destination are one database"});
    for (const TransferSide* side : {&from, &to})
        if (auto why = refusedWithoutSql(*side, "copies are made between")) return failed(*why);
    if (!to.server) {
        // The path is looked at again to tell the two kinds of refusal apart: an existing file, or
        // a folder that is missing or cannot be written.
        if (std::string why = checkNewFile(request.destination); !why.empty())
            return failed(job::pathExists(request.destination) ? job::existsStop(job::words(why), to.shown)
                                                               : Stop{JobFailure::CannotOpen, why});
    }

    CDaoDatabase source;
    // The source is opened and found to be a project before OpenNew, so a wrong source leaves no
    // new destination behind.
    if (auto why = openForReading(from, source, request.busyTimeoutMs)) return failed(*why);
    job::TableColumns fromColumns;
    if (auto why = readProjectColumns(from, from.shown + " is not a project database", fromColumns)) return failed(*why);

    CDaoDatabase destination;
    try {
        // A copy may be read by whom its source may be read by.
        destination.OpenNew(request.destination, job::projectOpenOptions(request.busyTimeoutMs),
                            from.server ? "" : request.source);
    } catch (const CDaoException& e) {
        // A file can have appeared since checkNewFile looked, and gets the same kind of refusal as
        // one found there.
        if (job::errorCode(e) == DAO_ERR_EXISTS)
            return failed(job::existsStop(job::words(request.destination + " exists already; copy into a new file"), to.shown));
        return failed(stopOf(job::describeOpenFailure(e, request.destination)));
    }
    to.db = &destination;
    job::TableColumns toColumns;
    try {
        // Only a server database can hold tables already. For a new file toColumns stays as it was
        // made, so projectTablesIn gives "".
        if (to.server) toColumns = job::readTableColumns(destination, {});
        if (std::string held = projectTablesIn(toColumns); !held.empty())
            return failed(job::existsStop(
                job::words(to.shown + " holds project tables already (" + held + "); copy into a database without them"),
                to.shown));
        if (destination.IsReadOnly())
            return failed({JobFailure::ReadOnly, to.shown + " cannot be written (it is read only)"});
        // Starting the load before the tables are made puts them and their rows under one commit.
        // Tables that appear on a server after the check above make the schema script fail with
        // 42P07, PostgreSQL's code for a duplicate table, which the catch reports as existing
        // tables.
        destination.BeginLoad();
        destination.ExecuteInLoad(job::newProjectSchema(*to.sql));
        // Read again now that the tables exist, because transfersBetween matches the source's
        // columns against these.
        toColumns = job::readTableColumns(destination, {});
    } catch (const CDaoException& e) {
        // On a server, project tables that another program made meanwhile.
        if (job::describe(e).find("42P07") != std::string::npos)
            return failed(job::existsStop(
                job::words(to.shown + " holds project tables already; copy into a database without them"), to.shown));
        return failed(job::sideStop(to, e, "could not write " + to.shown));
    }

    CopySummary summary{.source = from.shown, .destination = to.shown, .tables = {}, .columnsLeftOut = {}};
    // Also fills summary.columnsLeftOut, so the summary has to exist before this call.
    const std::vector<job::TableTransfer> transfers =
        job::transfersBetween(fromColumns, *from.sql, toColumns, *to.sql, summary.columnsLeftOut);
    // Takes one count for each transfer, in the same order; the check at the end compares them by
    // index.
    std::vector<long long> written;
    if (auto why = job::transferRows(from, to, transfers, hooks, written)) return failed(*why);
    source.Close();
    try {
        // The load must be committed and closed before the count below, which opens the database
        // anew and so sees only what was really stored. DAO_ERR_EXISTS can still come from this
        // commit.
        destination.CommitLoad();
        destination.Close();
        // What the destination holds, as another connection reads it.
        CDaoDatabase check;
        DaoOpenOptions options = job::projectOpenOptions(request.busyTimeoutMs);
        options.readOnly = true;
        check.Open(request.destination, options);
        // held follows projectTables() while the loop follows transfers, so held[i] is the right
        // count only as long as transfersBetween keeps that order.
        const std::vector<long long> held = countRows(check, {});
        for (std::size_t i = 0; i < transfers.size(); ++i)
            summary.tables.push_back({.table = transfers[i].table->name, .rowsBefore = 0, .rowsAfter = held[i]});
    } catch (const CDaoException& e) {
        if (job::errorCode(e) == DAO_ERR_EXISTS)
            return failed(job::existsStop(job::words(request.destination + " was made by another program meanwhile; "
                                                                           "nothing was written to it"),
                                          to.shown));
        return failed(job::sideStop(to, e, "could not write " + to.shown));
    }
    // If 1000 rows were written and the new connection counts 998, the copy is reported as a
    // DatabaseError. The load is committed by then, so this reports the difference and does not
    // undo the copy.
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (summary.tables[i].rowsAfter != written[i])
            return failed({JobFailure::DatabaseError, to.shown + " holds " + std::to_string(summary.tables[i].rowsAfter) +
                                                          " rows of " + transfers[i].table->name + " where " +
                                                          std::to_string(written[i]) + " were written"});
    }
    CopyResult result;
    result.summary = std::move(summary);
    return result;
}

// Replaces the rows of an existing project and keeps its tables. The backup is opened and checked
// in full before the project is opened for writing, so an unusable backup ends the restore with
// the project untouched.
CopyResult restoreProject(const RestoreRequest& request, const CopyHooks& hooks) {
    TransferSide project{.db = nullptr, .schema = {}, .name = request.project,
                         .shown = job::displayName(request.project), .server = job::isServerName(request.project),
                         .sql = job::engineSqlFor(request.project)};
    if (job::blank(request.project)) return failed({JobFailure::InvalidRequest, "no project was named"});
    if (job::blank(request.from))
        return failed(job::stopWith(JobFailure::InvalidRequest,
                                    job::words(Parameter::RestoreFrom, " names no backup; give the backup's file (or schema)"),
                                    Parameter::RestoreFrom, request.from));
    if (request.busyTimeoutMs < 0) return failed(busyTimeoutStop(request.busyTimeoutMs));
    // Where backups are schemas of the project's own database, a plain name
    // is one, unless a file of that name is there (a copy of the project to
    // a file).
    const bool schema = job::engineOf(request.project).copies == DaoEngine::Copies::WithinServer &&
                        !job::isServerName(request.from) && !job::pathExists(request.from);
    // A backup that is a schema lives in the project's database, so it takes the project's name
    // and engine and differs only in schema. It is then read over a connection of its own, while
    // the project's connection writes.
    TransferSide backup{.db = nullptr, .schema = schema ? request.from : std::string(),
                        .name = schema ? request.project : request.from,
                        .shown = schema ? "schema \"" + request.from + "\" of " + project.shown : job::displayName(request.from),
                        .server = job::isServerName(schema ? request.project : request.from),
                        .sql = job::engineSqlFor(schema ? request.project : request.from)};
    for (const TransferSide* side : {&project, &backup})
        if (auto why = refusedWithoutSql(*side, "restores are made between")) return failed(*why);
    if (auto failure = job::checkDatabaseFileKind(request.project, true)) return failed(stopOf(*failure));
    // A schema needs no check of its own, as its database is the project's, checked just above.
    if (!schema) {
        if (auto failure = job::checkDatabaseFileKind(request.from, false)) return failed(stopOf(*failure));
        // Device and inode together identify a file, so a symbolic link, a hard link or another
        // spelling of the project's path is recognised as well. Where either stat fails, the names
        // are taken as different and the opens below report the trouble.
        struct stat a {}, b {};
        if (request.from == request.project || (!project.server && !backup.server && ::stat(request.project.c_str(), &a) == 0 &&
                                                ::stat(request.from.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                                                a.st_ino == b.st_ino))
            return failed({JobFailure::InvalidRequest, backup.shown + " is the project itself; name its backup"});
    }

    CDaoDatabase backupDb;
    if (auto why = openForReading(backup, backupDb, request.busyTimeoutMs)) return failed(*why);
    job::TableColumns fromColumns;
    if (auto why = readProjectColumns(backup, backup.shown + " is not a backup of a project", fromColumns)) return failed(*why);

    CDaoDatabase projectDb;
    try {
        projectDb.Open(request.project, job::projectOpenOptions(request.busyTimeoutMs));
    } catch (const CDaoException& e) {
        return failed(stopOf(job::describeOpenFailure(e, request.project)));
    }
    // An open can succeed without the right to write, so this is asked before the lock and the
    // load.
    if (projectDb.IsReadOnly())
        return failed({JobFailure::ReadOnly, project.shown + " cannot be written (the file or its folder is read-only)"});
    project.db = &projectDb;
    job::TableColumns toColumns;
    if (auto why = readProjectColumns(project, project.shown + " is not a project database", toColumns)) return failed(*why);
    // The schema that holds the project's own tables is the project itself.
    if (schema) {
        try {
            // Without this refusal, ClearTable would empty the very tables the rows are to be read
            // from.
            if (projectDb.GetTableSchema("TblFieldData") == request.from)
                return failed({JobFailure::InvalidRequest,
                               backup.shown + " holds the project's own tables, so it is the project itself; name its backup"});
        } catch (const CDaoException& e) {
            return failed(job::sideStop(project, e, "could not read " + project.shown));
        }
    }

    CopySummary summary{.source = backup.shown, .destination = project.shown, .tables = {}, .columnsLeftOut = {}};
    const std::vector<job::TableTransfer> transfers =
        job::transfersBetween(fromColumns, *backup.sql, toColumns, *project.sql, summary.columnsLeftOut);
    // The count ClearTable returns for each table becomes its rowsBefore in the summary.
    std::vector<long long> before;
    try {
        // No conversion run writes the project while its rows are replaced.
        projectDb.LockForRun();
        // Clearing the tables belongs to the load, so the old rows go and the new ones arrive with
        // the same CommitLoad.
        projectDb.BeginLoad();
        for (const job::TableTransfer& t : transfers) before.push_back(projectDb.ClearTable(t.table->name));
    } catch (const CDaoException& e) {
        return failed(job::sideStop(project, e, "could not restore " + project.shown));
    }
    std::vector<long long> written;
    // A failure here returns before CommitLoad, so the cleared tables are not committed.
    if (auto why = job::transferRows(backup, project, transfers, hooks, written)) return failed(*why);
    try {
        // The commit comes before the unlock, so a conversion run that waits for the lock finds
        // the restored rows.
        projectDb.CommitLoad();
        projectDb.UnlockRun();
        const std::vector<long long> held = countRows(projectDb, {});
        for (std::size_t i = 0; i < transfers.size(); ++i)
            summary.tables.push_back({.table = transfers[i].table->name, .rowsBefore = before[i], .rowsAfter = held[i]});
    } catch (const CDaoException& e) {
        return failed(job::sideStop(project, e, "could not restore " + project.shown));
    }
    CopyResult result;
    result.summary = std::move(summary);
    return result;
}

std::string toJson(const CopySummary& summary, int indent) {
    // Made as an array from the start, so that a summary without tables gives [] and not null.
    nlohmann::json tables = nlohmann::json::array();
    for (const TableRows& t : summary.tables)
        tables.push_back({{"table", t.table}, {"rowsBefore", t.rowsBefore}, {"rowsAfter", t.rowsAfter}});
    const nlohmann::json j = {{"source", summary.source},
                              {"destination", summary.destination},
                              {"tables", tables},
                              {"columnsLeftOut", summary.columnsLeftOut}};
    // Names and paths may hold bytes that are not valid UTF-8, on which dump would throw by
    // default; replace puts U+FFFD in their place. A negative indent gives the JSON on one line.
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrolin
