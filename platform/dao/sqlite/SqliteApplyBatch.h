// A write group's rows held back, applied by one UPDATE per table: the SQL
// functions that UPDATE calls and the batch of rows they read.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dao/sqlite/SqlitePackedRows.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

// The SQL functions through which one UPDATE applies a write group's rows
// (added to every connection by addApplyFunctions): tavrolin_pending_row(
// batch, rowid) is 1 when the batch holds an update of the row, and
// tavrolin_pending_value(batch, rowid, k, column) the value that update
// gives the UPDATE's k-th column, or `column` as it is. The batch
// is bound as a pointer of type APPLY_POINTER; SQL that a schema holds
// (triggers, views) cannot call them.
alignas(POINTER_TYPE_ALIGN) inline constexpr char APPLY_POINTER[] = "tavrolin-apply-batch";
void addApplyFunctions(sqlite3* db);
// What the functions read: the updates of one table among a log's, their
// row ids rising, and for each of the UPDATE's columns where an update's
// values hold it: value positions[tag][k] of an update numbered `tag` is
// column k, none when -1 (the column keeps its value).
struct ApplyBatch {
    const PackedRows* log = nullptr;
    std::vector<std::uint32_t> entries;  // into the log
    std::vector<std::vector<int>> positions;
    std::size_t at = 0;                  // where the last row was found
};

}  // namespace tavrolin::dao::sqlite
