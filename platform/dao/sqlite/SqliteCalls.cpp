// The SQLite engine's calls into SQLite: the one error path, statements and
// handles.
#include "platform/dao/sqlite/SqliteCalls.h"

#include <sqlite3.h>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::sqlite {

// The connection's own message is used only while its latest error is still `rc`. With no handle,
// as after a close, or once another call has changed that error, SQLite's general text for the
// code stands in.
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

void raise(const Failure& failure, std::string_view doing, std::string_view consequence) {
    std::string text = describe(failure, doing);
    if (!consequence.empty()) {
        text += "; ";
        text += consequence;
    }
    // The low byte of an extended code is its primary code, so variants count as busy too:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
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

Stmt prepare(sqlite3* db, const std::string& sql, std::string_view doing) {
    sqlite3_stmt* raw = nullptr;
    // With no tail pointer passed, only the first statement in `sql` is compiled and text after it
    // goes unnoticed.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                      nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) raise(db, rc, doing);
    return stmt;
}

std::int64_t pragmaValue(sqlite3* db, Stmt& kept, const char* pragma, std::string_view doing) {
    if (!kept) kept = prepare(db, pragma, doing);
    // A statement left on its row would step on to SQLITE_DONE at the next call instead of
    // answering afresh.
    ResetOnExit reset(kept.get());
    const int rc = sqlite3_step(kept.get());
    if (rc != SQLITE_ROW) raise(db, rc, doing);
    return sqlite3_column_int64(kept.get(), 0);
}

// Runs every statement in `sql` up to the first that fails; outside a transaction, those before it
// stay committed.
void exec(sqlite3* db, const char* sql, std::string_view doing, std::string_view consequence) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db, rc, doing, consequence);
}

// A connection, with its sets, is used by one thread at a time, so SQLite's
// own locking of it is switched off (SQLITE_OPEN_NOMUTEX).
Db openHandle(const std::string& path, int flags, std::string_view doing) {
    flags |= SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    flags |= SQLITE_OPEN_EXRESCODE;
#endif
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, so it is owned before the check:
    // the message is read from it, and the throw closes it.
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
    // SQLite records a backup's errors on the destination connection, hence `to` here and below.
    if (backup == nullptr) raise(to, sqlite3_extended_errcode(to), doing);
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finishing comes before either check so that a failed step does not leak the backup. The
    // step's code is kept apart because finishing may return SQLITE_OK after a step that met a
    // lock.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) raise(to, stepped, doing);
    if (finished != SQLITE_OK) raise(to, finished, doing);
}

}  // namespace tavrolin::dao::sqlite
