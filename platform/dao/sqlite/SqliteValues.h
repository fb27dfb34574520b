// The values moved in and out of SQLite's statements and functions: binding
// them, reading them, and the type names of the pointers our functions are
// handed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqlitePackedRows.h"

namespace tavrolin::dao::sqlite {

// Binds `value` as parameter `param` (from 1) as the type it is, its bytes
// not copied: they must outlive the statement's step. SQLite's result code.
int bindValue(sqlite3_stmt* stmt, int param, const Value& value);
// Binds values[i] to parameter i + 1 of `stmt` and `row` to the one after
// them: the parameters of an UPDATE ... WHERE rowid = ?N. The values must
// outlive the step.
void bindUpdate(sqlite3_stmt* stmt, const std::vector<Value>& values, RowId row);
// The same for update `i` of `log`, whose bytes the statement then points at.
void bindLogged(sqlite3_stmt* stmt, const PackedRows& log, std::size_t i);
// Reads column `col` of the current result row of `stmt` into `value`,
// reusing its capacity; numbers also as text when `asText`. Inline, as a
// walk calls it for every column of every row. The column is read as one
// sqlite3_value: our connections are opened with SQLITE_OPEN_NOMUTEX, under
// which such a value needs no mutex of its own, and each later call on it is
// then a plain read rather than another lookup of the column.
inline void readValue(sqlite3_value* v, bool asText, Value& value);
inline void readValue(sqlite3_stmt* stmt, int col, bool asText, Value& value) {
    readValue(sqlite3_column_value(stmt, col), asText, value);
}
// A fit Long value as its DFX_Long member holds it: an integer, or a whole
// real, in the 32-bit range once the check found the row fit; nullopt for
// NULL (which the member reads as 0). Read before any text read of the row,
// which may convert the value.
inline std::optional<std::int32_t> fitLongOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return static_cast<std::int32_t>(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return static_cast<std::int32_t>(sqlite3_value_double(v));
        default: return std::nullopt;
    }
}
// The same for a value that SQLite hands a function of ours.
inline void readValue(sqlite3_value* v, bool asText, Value& value) {
    // The type is read before any conversion, which would change it.
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            value.type = Value::Type::Integer;
            value.integer = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            value.type = Value::Type::Real;
            value.real = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT: {
            value.type = Value::Type::Text;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            value.bytes.assign(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
            return;
        }
        case SQLITE_BLOB: {
            value.type = Value::Type::Blob;
            const auto* blob = static_cast<const char*>(sqlite3_value_blob(v));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(v));
            if (size > 0)
                value.bytes.assign(blob, size);
            else
                value.bytes.clear();
            return;
        }
        default: value.type = Value::Type::Null; value.bytes.clear(); return;
    }
    if (asText) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        value.bytes.assign(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    } else {
        value.bytes.clear();
    }
}

// The type names of the pointers our SQL functions are handed: SQLite
// compares a pointer's type by strcmp at every call, which costs twice as
// much for a string that the C library's vector compare finds near the end
// of a page; aligned, a short name never is.
inline constexpr std::size_t POINTER_TYPE_ALIGN = 32;

}  // namespace tavrolin::dao::sqlite
