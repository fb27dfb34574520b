// One batch of a write group: updates of one table and one set of its
// columns, row by row, and the statement that sends them to PostgreSQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

// "(block,offset)" as a row id and back: the block in the high bits.
RowId rowIdOfCtid(std::string_view ctid);
std::string ctidOfRowId(RowId row);
// "(3,14)", for messages.
inline std::string rowName(RowId row) { return ctidOfRowId(row); }

// A table that rows are written to, with its columns' SQL types.
struct WriteTable {
    std::string table;   // bare name
    std::string source;  // "[Table]", for messages
    std::vector<std::string> columns;
    std::vector<std::string> types;  // format_type of each column
    std::vector<Oid> oids;           // each column's type
    // What in the table's schema can refuse an update of one row: a
    // trigger, rule, check, exclusion or row-level policy refuses any
    // (`refusesAny`); a unique index, a foreign key or a type that limits
    // its values refuses one that writes that column (`refuses`, per column).
    // Such updates are sent one at a time and answered before the update
    // returns, so that a refusal ends the run at the row it refuses.
    bool refusesAny = false;
    std::vector<char> refuses;
};

// Updates of one table and one set of its columns, row by row: what one
// statement sends. A row taken back (it joined another batch, or was not
// written) stays in place as DEAD.
struct Batch {
    static constexpr RowId DEAD = INT64_MIN;
    std::size_t table = 0;
    std::vector<std::size_t> columns;
    std::vector<RowId> rows;  // as read: before this update
    std::vector<const void*> owners;
    std::vector<std::uint64_t> tags;
    std::vector<Value> values;  // columns.size() a row
    std::size_t live = 0;       // rows not DEAD
    std::uint64_t seq = 0;      // sent as its group's seq-th statement
    RowId low = INT64_MAX, high = INT64_MIN;  // the least and greatest row added, DEAD ones too

    void clear();
    void add(RowId row, const void* owner, std::uint64_t tag, const Value* first);
    // Whether `row` may be one of the batch's: false when it lies outside
    // every row added, as a walk's next row does.
    bool mayHold(RowId row) const { return row >= low && row <= high; }
    const Value* valuesOf(std::size_t i) const { return values.data() + i * columns.size(); }
    Value* valuesOf(std::size_t i) { return values.data() + i * columns.size(); }
};

// A statement's parameters, built in buffers kept from one to the next.
struct BatchParameters {
    std::vector<std::string> buffers;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

// How each column of `batch` travels: as the binary element type of the
// column's own type when every value is of its kind and in its range, so
// that the server stores what it gets as it is; as 0, text that the server
// casts to the column's type, otherwise.
std::vector<Oid> wiresOf(const Batch& batch, const WriteTable& table);

// The first and last row of `batch` when its rows fill the pages they span,
// so that one scan of those pages finds them best.
std::optional<std::pair<RowId, RowId>> denseRange(const Batch& batch);

// The statement that writes batches like `batch` of `table`: an UPDATE that
// writes each row only while it is the version that was read, and answers
// each row's ctid before and after; `dense`, finding the rows by one scan of
// the pages from its last two parameters; `dryRun`, a SELECT that finds the
// rows and casts the values as the UPDATE would, and writes nothing.
std::string batchStatement(const Batch& batch, const WriteTable& table, const std::vector<Oid>& wires, bool dense,
                           bool dryRun);

// The parameters of batchStatement for `batch`: the ctids, the values as
// `wires` says, and the `range` of pages to scan for a dense statement.
void batchParameters(const Batch& batch, const std::vector<Oid>& wires,
                     const std::optional<std::pair<RowId, RowId>>& range, BatchParameters& out);

}  // namespace tavrolin::dao::postgres
