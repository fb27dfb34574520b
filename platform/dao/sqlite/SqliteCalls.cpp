// The SQLite engine's calls into SQLite: the one error path, statements,
// handles and the values moved in and out of statements.
#include <sqlite3.h>

#include "platform/dao/sqlite/SqliteInternal.h"

namespace tavrolin::dao::sqlite {

// The connection's message describes only its latest error, so it is used only while the
// connection still reports this very code. A null handle, or one that has since recorded another
// result, gets SQLite's general text for the code.
Failure failureOf(sqlite3* db, int rc) {
    const char* message = db != nullptr && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return {rc, message};
}

std::string describe(const Failure& failure, std::string_view doing) {
    std::string text = "Failure during '";
    text += doing;
    text += "': ";
    text += failure.message;
    return text;
}

// Callers such as prepare carry on after this call as if the code had been SQLITE_OK, so it must
// not return.
void raise(const Failure& failure, std::string_view doing, std::string_view consequence) {
    std::string text = describe(failure, doing);
    if (!consequence.empty()) {
        text += "; ";
        text += consequence;
    }
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xFF is 5, SQLITE_BUSY. Each busy variant thus becomes DAO_ERR_BUSY, with the full code kept
    // in the text.
    if ((failure.rc & 0xFF) == SQLITE_BUSY) {
        fail(DAO_ERR_BUSY, ENGINE,
             "The database is locked by another process; retry when it is done. " + text + " (SQLite code " +
                 std::to_string(failure.rc) + ")");
    }
    fail(failure.rc, ENGINE, text);
}

void raise(sqlite3* db, int rc, std::string_view doing, std::string_view consequence) {
    raise(failureOf(db, rc), doing, consequence);
}

std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

Stmt prepare(sqlite3* db, const std::string& sql, std::string_view doing) {
    sqlite3_stmt* raw = nullptr;
    // The null last argument drops the tail, so only the first statement in `sql` is compiled.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                      nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) raise(db, rc, doing);
    return stmt;
}

// Runs the statements in turn and stops at the first failure; what earlier ones committed stays
// committed.
void exec(sqlite3* db, const char* sql, std::string_view doing, std::string_view consequence) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db, rc, doing, consequence);
}

// A connection, with its sets, is used by one thread at a time, so SQLite's
// own locking of it is switched off (SQLITE_OPEN_NOMUTEX).
Db openHandle(const std::string& path, int flags, std::string_view doing) {
    flags |= SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    // Lets the open itself report an extended code; the call after it covers libraries without
    // this flag.
    flags |= SQLITE_OPEN_EXRESCODE;
#endif
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // A failed open usually still yields a handle, which has to be closed and holds the error
    // message, so it is owned before the check.
    Db db(raw);
    if (rc != SQLITE_OK) raise(db.get(), rc, doing);
    sqlite3_extended_result_codes(db.get(), 1);
    // A double-quoted name that names no column is an error, never a string.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    return db;
}

void copyDatabase(sqlite3* from, sqlite3* to, std::string_view doing) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    // SQLite records backup errors on the destination connection, hence `to`.
    if (backup == nullptr) raise(to, sqlite3_extended_errcode(to), doing);
    // -1 copies all pages in one step, whose success is SQLITE_DONE, not SQLITE_OK.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finishing comes before either check so that the backup is released on failure too. The
    // step's code is still checked by itself, since finish does not report a step that ended busy.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) raise(to, stepped, doing);
    if (finished != SQLITE_OK) raise(to, finished, doing);
}

int bindValue(sqlite3_stmt* stmt, int param, const Value& value) {
    switch (value.type) {
        case Value::Type::Null: return sqlite3_bind_null(stmt, param);
        case Value::Type::Integer: return sqlite3_bind_int64(stmt, param, value.integer);
        case Value::Type::Real: return sqlite3_bind_double(stmt, param, value.real);
        case Value::Type::Text:
            // SQLITE_STATIC makes no copy: the value's bytes must stay put until the statement has
            // run or is bound anew.
            return sqlite3_bind_text64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
        case Value::Type::Blob:
            // An empty blob bound by pointer would be NULL.
            if (value.bytes.empty()) return sqlite3_bind_zeroblob(stmt, param, 0);
            return sqlite3_bind_blob64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

// Matches the UPDATE text of SqliteCursor::updateStatement: two values take ?1 and ?2, and the row
// id ?3.
void bindUpdate(sqlite3_stmt* stmt, const std::vector<Value>& values, RowId row) {
    for (std::size_t i = 0; i < values.size(); ++i) bindValue(stmt, static_cast<int>(i) + 1, values[i]);
    sqlite3_bind_int64(stmt, static_cast<int>(values.size()) + 1, row);
}

// Binds packed row `i` in the same parameter order as bindUpdate.
void bindLogged(sqlite3_stmt* stmt, const PackedRows& log, std::size_t i) {
    log.forEachValue(i, [&](std::uint32_t k, const PackedValue& value) {
        const int param = static_cast<int>(k) + 1;
        switch (value.type) {
            case Value::Type::Integer: sqlite3_bind_int64(stmt, param, value.integer); break;
            case Value::Type::Real: sqlite3_bind_double(stmt, param, value.real); break;
            case Value::Type::Text:
                sqlite3_bind_text64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case Value::Type::Blob:
                sqlite3_bind_blob64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC);
                break;
            case Value::Type::Null: sqlite3_bind_null(stmt, param); break;
        }
    });
    // Parameters count from 1, so a row with three values has its row id at ?4.
    sqlite3_bind_int64(stmt, static_cast<int>(log.count(i)) + 1, log.row(i));
}


}  // namespace tavrolin::dao::sqlite
