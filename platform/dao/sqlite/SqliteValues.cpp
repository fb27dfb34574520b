// The values moved in and out of SQLite's statements: each bound as the type
// it is, its bytes not copied.
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

// Parameters count from 1. Text and blobs are bound by pointer, so the value must stay alive and
// unchanged until the statement has been stepped and then reset or bound anew.
int bindValue(sqlite3_stmt* stmt, int param, const Value& value) {
    switch (value.type) {
        case Value::Type::Null: return sqlite3_bind_null(stmt, param);
        case Value::Type::Integer: return sqlite3_bind_int64(stmt, param, value.integer);
        case Value::Type::Real: return sqlite3_bind_double(stmt, param, value.real);
        case Value::Type::Text:
            return sqlite3_bind_text64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
        case Value::Type::Blob:
            // An empty blob bound by pointer would be NULL.
            if (value.bytes.empty()) return sqlite3_bind_zeroblob(stmt, param, 0);
            return sqlite3_bind_blob64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_STATIC);
    }
    // Reached only when the type is none of those listed; the caller sees it as a failed bind.
    return SQLITE_MISUSE;
}

// Expects a statement whose last parameter is the row id: three values take parameters 1 to 3 and
// the row takes 4. Results of the binds are not reported.
void bindUpdate(sqlite3_stmt* stmt, const std::vector<Value>& values, RowId row) {
    for (std::size_t i = 0; i < values.size(); ++i) bindValue(stmt, static_cast<int>(i) + 1, values[i]);
    sqlite3_bind_int64(stmt, static_cast<int>(values.size()) + 1, row);
}

// Binds entry i of the log in the layout bindUpdate uses, values first and row id last, so both
// can serve the same statement. The log's bytes are not copied and must stay in place until the
// step is done.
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
    sqlite3_bind_int64(stmt, static_cast<int>(log.count(i)) + 1, log.row(i));
}

}  // namespace tavrolin::dao::sqlite
