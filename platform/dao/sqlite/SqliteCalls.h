// The SQLite engine's calls into SQLite: the one error path, statements and
// handles.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dao/sqlite/SqliteHandles.h"

namespace tavrolin::dao::sqlite {

inline constexpr const char* ENGINE = "SQLite";

// A failed SQLite call: its result code and SQLite's message, taken at once,
// before later calls on the connection replace the message.
struct Failure {
    int rc = SQLITE_OK;
    std::string message;
};

Failure failureOf(sqlite3* db, int rc);
// "Failure during '<doing>': <SQLite's message>".
std::string describe(const Failure& failure, std::string_view doing);
// The one error path of the engine: throws for `failure` of a call made while
// `doing`. `consequence` says what the failure did to work already done, when
// it did something. A lock of another process becomes DAO_ERR_BUSY.
[[noreturn]] void raise(const Failure& failure, std::string_view doing, std::string_view consequence = {});
[[noreturn]] void raise(sqlite3* db, int rc, std::string_view doing, std::string_view consequence = {});

Stmt prepare(sqlite3* db, const std::string& sql, std::string_view doing);
void exec(sqlite3* db, const char* sql, std::string_view doing, std::string_view consequence = {});
// The integer that a one-value PRAGMA such as "PRAGMA data_version" answers,
// through `kept`, prepared on its first call and kept for the next.
std::int64_t pragmaValue(sqlite3* db, Stmt& kept, const char* pragma, std::string_view doing);
Db openHandle(const std::string& path, int flags, std::string_view doing);
// Copies the whole main database of `from` into `to`, in one step.
void copyDatabase(sqlite3* from, sqlite3* to, std::string_view doing);

}  // namespace tavrolin::dao::sqlite
