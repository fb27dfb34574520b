// The SQL functions through which one UPDATE applies a write group's rows
// held back: they find each row the UPDATE walks in the batch bound to it
// and give the values its update holds. They are SQLITE_DIRECTONLY, so that
// SQL a schema holds (a trigger, a view) cannot call them.
#include "platform/dao/sqlite/SqliteApplyBatch.h"

#include <sqlite3.h>

#include <algorithm>

namespace tavrolin::dao::sqlite {

namespace {

ApplyBatch* batchOf(sqlite3_value* value) { return static_cast<ApplyBatch*>(sqlite3_value_pointer(value, APPLY_POINTER)); }

// The batch's entry for `row`, or none. The rows come in rising order as
// the UPDATE walks them, so the search goes on from where the last one
// ended; a row below that is searched for from the start.
const std::uint32_t* entryFor(ApplyBatch& batch, RowId row) {
    const PackedRows& log = *batch.log;
    const std::vector<std::uint32_t>& entries = batch.entries;
    std::size_t at = batch.at;
    if (at < entries.size() && log.row(entries[at]) < row) {
        while (at < entries.size() && log.row(entries[at]) < row) ++at;
    } else if (at > 0 && log.row(entries[at - 1]) >= row) {
        at = static_cast<std::size_t>(
            std::lower_bound(entries.begin(), entries.end(), row,
                             [&](std::uint32_t entry, RowId r) { return log.row(entry) < r; }) -
            entries.begin());
    }
    batch.at = at;
    if (at < entries.size() && log.row(entries[at]) == row) return &entries[at];
    return nullptr;
}

void pendingRow(sqlite3_context* context, int, sqlite3_value** argv) {
    ApplyBatch* batch = batchOf(argv[0]);
    if (batch == nullptr) return sqlite3_result_int(context, 0);
    sqlite3_result_int(context, entryFor(*batch, sqlite3_value_int64(argv[1])) != nullptr ? 1 : 0);
}

void pendingValue(sqlite3_context* context, int, sqlite3_value** argv) {
    ApplyBatch* batch = batchOf(argv[0]);
    const std::uint32_t* entry = batch != nullptr ? entryFor(*batch, sqlite3_value_int64(argv[1])) : nullptr;
    const sqlite3_int64 k = sqlite3_value_int64(argv[2]);
    if (entry == nullptr) return sqlite3_result_error(context, "no update held for the row", -1);
    const std::vector<int>& positions = batch->positions[batch->log->tag(*entry)];
    if (k < 0 || static_cast<std::size_t>(k) >= positions.size() || positions[static_cast<std::size_t>(k)] < 0)
        return sqlite3_result_value(context, argv[3]);
    const PackedValue value = batch->log->value(*entry, static_cast<std::uint32_t>(positions[static_cast<std::size_t>(k)]));
    switch (value.type) {
        case Value::Type::Null: sqlite3_result_null(context); break;
        case Value::Type::Integer: sqlite3_result_int64(context, value.integer); break;
        case Value::Type::Real: sqlite3_result_double(context, value.real); break;
        // The log outlives the statement that reads it.
        case Value::Type::Text:
            sqlite3_result_text64(context, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        case Value::Type::Blob:
            sqlite3_result_blob64(context, value.bytes.data(), value.bytes.size(), SQLITE_STATIC);
            break;
    }
}

}  // namespace

void addApplyFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "tavrolin_pending_row", 2, flags, nullptr, pendingRow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tavrolin_pending_value", 4, flags, nullptr, pendingValue, nullptr, nullptr,
                               nullptr);
}

}  // namespace tavrolin::dao::sqlite
