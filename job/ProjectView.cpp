// The view of a project in a UOM set: its statement, written from the
// project's columns and the set as a run reads it, and its creation in one
// transaction. Every name and text from outside goes in quoted, so none can
// change what the statement does.
#include "tavrolin/ProjectView.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "job/Files.h"
#include "job/PgProjectView.h"
#include "job/SqlText.h"
#include "tavrolin/Database.h"
#include "tavrolin/UomSets.h"

namespace tavrolin {

namespace {

// sqlite3_close_v2 puts off the real closing until the last statement is finalized, so a Statement
// that outlives its Db does no harm.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Carries a failure from any depth up to projectViewSql or createProjectView, which turn it into
// `failure` and `errorLine`. It has no base class, so the CDaoException handlers in onServer let
// it pass unchanged.
struct Refusal {
    JobFailure kind;
    std::string line;
};

// Must follow the failing call directly, because the code and text are read from the connection
// and the next call on it may replace them. Masking with 0xff reduces an extended code to its
// primary one: SQLITE_BUSY_SNAPSHOT, 517 or 0x205, becomes 5, SQLITE_BUSY, and so counts as
// Locked.
[[noreturn]] void databaseError(sqlite3* db, const std::string& project, const char* doing) {
    const int code = sqlite3_extended_errcode(db);
    const bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
    throw Refusal{busy ? JobFailure::Locked : JobFailure::DatabaseError,
                  project + ": " + doing + ": " + sqlite3_errmsg(db)};
}

Statement prepare(sqlite3* db, const std::string& project, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        databaseError(db, project, "reading the project");
    return Statement(raw);
}

// The cheap checks come first so that a missing file and a folder each get their own failure kind
// instead of SQLite's general "unable to open". The caller owns the handle.
Db openProject(const ProjectViewRequest& r, bool write) {
    if (r.project.empty()) throw Refusal{JobFailure::InvalidRequest, "no project named"};
    if (!job::pathExists(r.project)) throw Refusal{JobFailure::NotFound, r.project + ": no such file"};
    if (job::isDirectory(r.project)) throw Refusal{JobFailure::CannotOpen, r.project + ": is a folder"};
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE, a file that vanishes after the check above is not replaced by an
    // empty database. NOMUTEX requires that one thread at a time use the connection; both callers
    // keep it local.
    const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(r.project.c_str(), &raw, flags, nullptr);
    // Takes ownership before `rc` is looked at, since SQLite usually hands out a handle even when
    // opening fails, and that handle must be closed too. It is null only when memory ran out,
    // hence the sqlite3_errstr branch below.
    Db db(raw);
    if (rc != SQLITE_OK)
        throw Refusal{JobFailure::CannotOpen, r.project + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))};
    sqlite3_busy_timeout(raw, r.busyTimeoutMs);
    return db;
}

// The columns of `table` in their order; empty when there is no such table.
std::vector<std::string> columnsOf(sqlite3* db, const std::string& project, const char* table) {
    Statement st = prepare(db, project, std::string("SELECT name FROM pragma_table_info(") + job::quotedLiteral(table) + ")");
    std::vector<std::string> names;
    int rc;
    // The loop ends on an error as well as at the end of the rows, so `rc` is kept and tested
    // afterwards; otherwise a list cut short would pass for the whole table.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_errcode(db);
        if (code == SQLITE_NOTADB)
            throw Refusal{JobFailure::CannotOpen, project + ": not a SQLite database"};
        databaseError(db, project, "reading the project");
    }
    return names;
}

// Folds ASCII letters only, which is how SQLite itself compares identifiers.
bool sameNoCase(const std::string& a, const char* b) { return sqlite3_stricmp(a.c_str(), b) == 0; }

bool hasColumn(const std::vector<std::string>& columns, const char* name) {
    for (const auto& c : columns)
        if (sameNoCase(c, name)) return true;
    return false;
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Writes the view with the project's own columns in their order, replacing only the three that a
// run changes. The set and the pressure go in as literals, so a later edit of the set does not
// reach an existing view. In the join, min(rowid) looks unused but must stay: SQLite then takes
// the bare UOMBasis from the row with the smallest rowid, where otherwise it could take any row of
// the group. The LEFT JOIN keeps values whose field type the library lacks, with a NULL UOMBasis.
std::string statementFor(sqlite3* db, const ProjectViewRequest& r, const std::string& name) {
    const std::vector<std::string> data = columnsOf(db, r.project, "TblFieldData");
    const std::vector<std::string> library = columnsOf(db, r.project, "TblFieldLibrary");
    for (const char* c : {"FieldTypeID", "DoubleValue", "LongValue", "UOM"})
        if (!hasColumn(data, c))
            throw Refusal{JobFailure::NotAProject, r.project + ": not a project database: TblFieldData lacks its column " +
                                                       std::string(c)};
    for (const char* c : {"FieldTypeID", "UOMBasis"})
        if (!hasColumn(library, c))
            throw Refusal{JobFailure::NotAProject, r.project +
                                                       ": not a project database: TblFieldLibrary lacks its column " +
                                                       std::string(c)};

    UomSetOptions options;
    options.busyTimeoutMs = r.busyTimeoutMs;
    const UomSetReadResult set = readUomSet(r.uomDb.empty() ? r.project : r.uomDb, r.setId, options);
    if (!set.ok()) throw Refusal{set.failure, set.errorLine};
    // An explicit array makes an empty set "[]" and not "null". Each entry becomes a pair such as
    // ["Pressure","psi"], so order and repeated types survive, which an object's keys would not
    // allow.
    nlohmann::json pairs = nlohmann::json::array();
    for (const UomSetEntry& e : set.entries) pairs.push_back({e.type, e.unit});
    // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw a JSON exception,
    // which the callers do not turn into a result.
    const std::string setText = pairs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    // All three functions get the same stored values of the row, never one another's results, so
    // each can work out the whole conversion on its own.
    const std::string arguments = "(d.\"DoubleValue\", d.\"LongValue\", d.\"UOM\", l.\"UOMBasis\",\n    " +
                                  job::quotedLiteral(setText) + ",\n    " + number(r.ambientPressure) + ")";
    std::string sql = "CREATE VIEW " + job::quotedIdentifier(name) + " AS\nSELECT";
    const char* separator = "\n  ";
    for (const std::string& c : data) {
        sql += separator;
        separator = ",\n  ";
        if (sameNoCase(c, "DoubleValue"))
            sql += "tavrolin_run_double" + arguments + " AS " + job::quotedIdentifier(c);
        else if (sameNoCase(c, "LongValue"))
            sql += "tavrolin_run_long" + arguments + " AS " + job::quotedIdentifier(c);
        else if (sameNoCase(c, "UOM"))
            sql += "tavrolin_run_uom" + arguments + " AS " + job::quotedIdentifier(c);
        else
            sql += "d." + job::quotedIdentifier(c);
    }
    // The field type of a row is the first library row of its id, as the run
    // finds it; a NULL id is read as 0.
    sql += "\nFROM \"TblFieldData\" AS d\n"
           "LEFT JOIN (SELECT \"FieldTypeID\", \"UOMBasis\", min(rowid) FROM \"TblFieldLibrary\" "
           "GROUP BY \"FieldTypeID\") AS l\n"
           "  ON l.\"FieldTypeID\" = coalesce(d.\"FieldTypeID\", 0);\n";
    return sql;
}

// With no name given, set 3 yields "TblFieldData_Set3".
std::string viewName(const ProjectViewRequest& r) {
    return r.name.empty() ? "TblFieldData_Set" + std::to_string(r.setId) : r.name;
}

// The SQL of the project's engine, once the request is found sound; the
// result learns first what the view stands on.
const job::EngineSql& checkRequest(const ProjectViewRequest& r, ProjectViewResult& result) {
    const job::EngineSql* sql = job::engineSqlFor(r.project);
    if (sql == nullptr)
        throw Refusal{JobFailure::InvalidRequest, job::withoutSql("views are made for", job::displayName(r.project),
                                                                  job::engineOf(r.project))};
    // Set before the remaining checks, so a request refused by one of them still reports which
    // functions its view would need.
    result.functions = sql->dialect == job::Dialect::SQLite ? ViewFunctions::SqliteExtension : ViewFunctions::InstalledSchema;
    // NaN fails the first comparison, since NaN > 0.0 is false, and infinity fails the upper
    // bound.
    if (!(r.ambientPressure > 0.0) || r.ambientPressure != r.ambientPressure || r.ambientPressure > 1e300)
        throw Refusal{JobFailure::InvalidRequest, "the ambient pressure must be a positive number of Pa"};
    // A limit of 0 means the engine sets none. The length is in bytes, not characters, and the
    // default name is measured too.
    if (sql->nameBytes != 0 && viewName(r).size() > sql->nameBytes)
        throw Refusal{JobFailure::InvalidRequest, "a view's name on " + std::string(sql->engine) + " is at most " +
                                                      std::to_string(sql->nameBytes) + " bytes long"};
    // The statement reaches sqlite3_exec as a C string, so a NUL inside the name would cut it off
    // there.
    if (!r.name.empty() && r.name.find('\0') != std::string::npos)
        throw Refusal{JobFailure::InvalidRequest, "a view's name cannot hold a NUL character"};
    return *sql;
}

void exec(sqlite3* db, const std::string& project, const std::string& sql, const char* doing) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) databaseError(db, project, doing);
}

// PostgreSQL: the statement over the functions' schema, from the project's
// columns and the set; with `create`, run in one transaction.
std::string onServer(const ProjectViewRequest& r, const std::string& name, bool create) {
    CDaoDatabase db;
    try {
        DaoOpenOptions options = job::projectOpenOptions(r.busyTimeoutMs);
        options.readOnly = !create;
        db.Open(r.project, options);
    } catch (const CDaoException& e) {
        const job::OpenFailure f = job::describeOpenFailure(e, r.project);
        throw Refusal{f.kind, f.line};
    }
    const std::string shown = job::displayName(r.project);
    try {
        const std::vector<std::string> data = db.GetTableColumns("TblFieldData");
        const std::vector<std::string> library = db.GetTableColumns("TblFieldLibrary");
        for (const char* c : {"FieldTypeID", "DoubleValue", "LongValue", "UOM"})
            if (!hasColumn(data, c))
                throw Refusal{JobFailure::NotAProject,
                              shown + ": not a project database: TblFieldData lacks its column " + std::string(c)};
        for (const char* c : {"FieldTypeID", "UOMBasis"})
            if (!hasColumn(library, c))
                throw Refusal{JobFailure::NotAProject,
                              shown + ": not a project database: TblFieldLibrary lacks its column " + std::string(c)};
        // The table unit_spellings stands for the whole installation: a schema without it is taken
        // to hold no functions.
        if (db.GetTableColumns("unit_spellings", r.functionsSchema).empty())
            throw Refusal{JobFailure::NotFound, shown + ": the schema " + job::quotedIdentifier(r.functionsSchema) +
                                                    " holds no tavrolin functions; install them there first, or name "
                                                    "the schema that holds them"};
        UomSetOptions options;
        options.busyTimeoutMs = r.busyTimeoutMs;
        const UomSetReadResult set = readUomSet(r.uomDb.empty() ? r.project : r.uomDb, r.setId, options);
        if (!set.ok()) throw Refusal{set.failure, set.errorLine};
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const UomSetEntry& e : set.entries) pairs.emplace_back(e.type, e.unit);
        const std::string sql = job::pgViewStatement(name, data, pairs, r.ambientPressure, r.functionsSchema);
        if (create)
            db.Execute(job::pgCreateViewScript(name, data, pairs, r.ambientPressure, r.functionsSchema));
        // Closed inside the try, so that an error on closing is also reported as a Refusal.
        db.Close();
        return sql;
    } catch (const CDaoException& e) {
        const std::string text =
            job::hidePasswords(e.m_pErrorInfo ? e.m_pErrorInfo->m_strDescription.toUtf8() : std::string(e.what()),
                               r.project);
        // A name conflict is recognised by the wording of the error, whereas the SQLite path looks
        // the name up in sqlite_master beforehand.
        const bool taken = text.find("already exists") != std::string::npos;
        throw Refusal{taken ? JobFailure::Exists : JobFailure::DatabaseError,
                      taken ? shown + ": a relation named " + job::quotedIdentifier(name) + " exists; choose another name for the view"
                            : text};
    }
}

}  // namespace

// Opens the project read-only and, on SQLite, does not look whether the name is taken, so the
// returned statement can still fail when someone runs it. `name` is filled in even when the
// request is refused.
ProjectViewResult projectViewSql(const ProjectViewRequest& request) {
    ProjectViewResult result;
    result.name = viewName(request);
    try {
        if (checkRequest(request, result).dialect == job::Dialect::PostgreSQL) {
            result.sql = onServer(request, result.name, false);
            return result;
        }
        Db db = openProject(request, false);
        result.sql = statementFor(db.get(), request, result.name);
    } catch (const Refusal& r) {
        result.failure = r.kind;
        result.errorLine = r.line;
    }
    return result;
}

ProjectViewResult createProjectView(const ProjectViewRequest& request) {
    ProjectViewResult result;
    result.name = viewName(request);
    try {
        if (checkRequest(request, result).dialect == job::Dialect::PostgreSQL) {
            result.sql = onServer(request, result.name, true);
            return result;
        }
        Db db = openProject(request, true);
        // SQLite quietly falls back to read-only when a file opened for writing is
        // write-protected, so a successful open does not prove that the project can be written.
        if (sqlite3_db_readonly(db.get(), "main") == 1)
            throw Refusal{JobFailure::ReadOnly, request.project + ": the project cannot be written"};
        // IMMEDIATE takes the write lock before the name is looked up, so no other connection can
        // create that name between the lookup and CREATE VIEW.
        exec(db.get(), request.project, "BEGIN IMMEDIATE", "beginning the transaction");
        try {
            Statement taken = prepare(db.get(), request.project,
                                      "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
            sqlite3_bind_text(taken.get(), 1, result.name.c_str(), static_cast<int>(result.name.size()),
                              SQLITE_TRANSIENT);
            const int rc = sqlite3_step(taken.get());
            if (rc == SQLITE_ROW)
                throw Refusal{JobFailure::Exists,
                              request.project + ": a " +
                                  reinterpret_cast<const char*>(sqlite3_column_text(taken.get(), 0)) + " named " +
                                  job::quotedIdentifier(result.name) + " exists; choose another name for the view"};
            if (rc != SQLITE_DONE) databaseError(db.get(), request.project, "reading the project");
            taken.reset();
            result.sql = statementFor(db.get(), request, result.name);
            // SQLite stores a view without resolving its functions, so the tavrolin_run_ functions
            // need not be loaded on this connection; they are needed once the view is queried.
            exec(db.get(), request.project, result.sql, "creating the view");
            exec(db.get(), request.project, "COMMIT", "committing the view");
        } catch (...) {
            // The result is ignored on purpose: SQLite may have rolled back already, and the error
            // to report was copied into the exception before this call.
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const Refusal& r) {
        result.failure = r.kind;
        result.errorLine = r.line;
        // The statement may have been written before the creation or the commit failed; clearing
        // it keeps a failed result from showing SQL that is not in the project.
        result.sql.clear();
    }
    return result;
}

}  // namespace tavrolin
