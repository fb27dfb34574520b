// The SQLite engine's cursor over one table of a connection.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqlitePackedRows.h"
#include "platform/dao/sqlite/SqliteTableWrites.h"

namespace tavrolin::dao::sqlite {

class SqliteConnection;
class GroupHash;

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(SqliteConnection& connection, TableLayout layout);

    bool first() override;
    bool next() override;
    bool find(const Criterion& criterion) override;
    RowId rowId() const override { return current().id; }
    const std::vector<Value>& row() const override { return current().values; }
    void update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) override;
    RowCheck checkRows() override;
    std::vector<Group> countGroups(const std::vector<std::string>& columns) override;
    std::pair<RowCheck, std::vector<Group>> checkAndCountGroups(const std::vector<std::string>& columns) override;

    struct Row {
        RowId id = 0;
        std::vector<Value> values;
    };
    // The first rows of each value of one column, for find.
    struct Search {
        std::string column;
        bool hashed = false;  // false: the column's values are compared by SQL (a collation of its own)
        bool textKeys = false;  // the column has TEXT affinity: integers match their decimal text
        std::uint64_t epoch = 0;        // the connection's data epoch it was built in
        std::uint64_t tableWrites = 0;  // and its count of own writes to the table
        bool built = false;
        // Each value's first row: rows[index.find(value)], or, for a large
        // table, a packed row, unpacked into `found` when found: row `at` of
        // packed[0], or, when byPart, the row whose bytes begin at offset
        // (at & PACKED_ROW) of part (at >> PACKED_PART_SHIFT), where at =
        // index.find(value): one lookup less, as a large search's lookups
        // mostly miss the processor's caches.
        KeyIndex index;
        std::vector<Row> rows;
        std::vector<PackedRows> packed;
        bool isPacked = false;
        bool byPart = false;
        Row found;
        Stmt fallback;  // when not hashed: the query by the column
    };
    // A search's packed row is numbered by its row id (zigzag-coded, so that
    // a small one of either sign takes few bytes), so that it is found from
    // its offset alone.
    static std::uint64_t searchTag(RowId row) {
        return static_cast<std::uint64_t>(row) << 1 ^ static_cast<std::uint64_t>(row >> 63);
    }
    static RowId rowOfTag(std::uint64_t tag) {
        return static_cast<RowId>(tag >> 1) ^ -static_cast<RowId>(tag & 1);
    }
    // One part's first row of each key it met, packed, the keys apart.
    struct PackedPart {
        std::vector<std::int64_t> keys;
        PackedRows rows;
    };
    // A search of a table of more than this many rows keeps its first rows
    // packed: a few dozen bytes a row rather than a few hundred, unpacked
    // when found.
    static constexpr std::size_t PACKED_FROM_ROWS = 10000;

private:
    // The grouped columns as SQL names them, and where the rows come from.
    struct GroupQuery {
        std::string names;  // "a", "b"
        std::string from;   // " FROM t [WHERE filter = ?1]"
        int n = 0;
        bool binary = true;  // no column groups its text under a collation of its own
    };
    struct UpdateStatement {
        std::vector<std::size_t> columns;
        Stmt stmt;
        std::size_t shape = 0;  // the connection's name for the same UPDATE, for its log
    };

    // Reads up to `limit` rows from rowid `from` on into the spare buffer and,
    // when there is at least one, makes it the current buffer, standing on its
    // first row. A failure leaves the position as it was.
    bool fetch(RowId from, int limit);
    // Steps `stmt` (already bound) into the spare buffer, counting the rows
    // read in `count`; SQLITE_DONE, or the code of the step that failed.
    int readInto(sqlite3_stmt* stmt, std::size_t limit, std::size_t& count);
    void readRow(sqlite3_stmt* stmt, Row& row) const;
    void standOnSpare(std::size_t count);
    const Row& current() const { return m_cached != nullptr ? *m_cached : m_rows[m_pos]; }
    // The current row as the cursor's own copy, which a write may change:
    // a row standing in a search's hash is copied out of it first.
    Row& ownCurrent();
    Search& searchOf(const std::string& column);
    // A search of `column`, not yet built, knowing how the column compares.
    std::unique_ptr<Search> newSearch(const std::string& column) const;
    void build(Search& search);
    // Makes `search` find each key's first row among the packed first rows
    // of `parts`, read in rowid order (a key's first row is the one of the
    // first part that met it), taking their rows; each part's memory goes as
    // soon as it is placed. The search's index must be empty. `placed`, when
    // given, is called with each key, its first row's packed rows and its
    // place among them, in rowid order.
    using Placed = std::function<void(std::int64_t key, const PackedRows& rows, std::size_t row)>;
    static void placePacked(Search& search, const std::vector<PackedPart*>& parts, const Placed& placed = {});
    // Unpacks the packed row that search.index names by `at` into
    // search.found.
    static void unpackFound(Search& search, std::uint32_t at);
    bool findBySql(Search& search, const Criterion& criterion);
    UpdateStatement& updateStatement(const std::vector<std::size_t>& columns);
    // Reads the current row again inside the open group; false when it no
    // longer holds what the cursor has (and then the cursor has it as stored).
    bool stillAsRead(const std::string& doing);
    std::string filterClause(int param) const;
    GroupQuery groupQuery(const std::vector<std::string>& columns) const;
    // The groups by SQL's own GROUP BY.
    std::vector<Group> groupedBySql(const GroupQuery& query);
    // SQL true for a row holding a value that does not fit its column.
    std::string unfitTest() const;
    // Reads the values of the check's unfit row.
    void readUnfitRow(RowCheck& check, const std::string& doing);
    // Before a read of the whole table: the connection's own updates held
    // back are applied, so that the read sees them.
    void beforeReadingAll();

    SqliteConnection& m_connection;
    TableLayout m_layout;
    TableWrites* m_table;  // what the connection knows of the table's writes
    std::string m_reading;  // "read [Table]"
    std::string m_columns;  // "a", "b"
    Stmt m_batch;
    Stmt m_byRowId;
    std::vector<std::unique_ptr<Search>> m_searches;
    std::vector<UpdateStatement> m_updates;
    std::vector<Row> m_rows, m_spare;  // kept and reused, so that their strings keep their capacity
    std::size_t m_count = 0;
    std::size_t m_pos = 0;
    std::uint64_t m_view = 0;     // the connection's view the buffer was read in
    std::uint64_t m_triggerRunsSeen = 0;  // the connection's triggerRuns() when it was read
    std::uint64_t m_rowView = 0;  // and the current row
    // Set while the cursor stands on a row of a search's hash, read in place
    // rather than copied; the hash is never rebuilt under it (build copies
    // the row out first).
    const Row* m_cached = nullptr;

public:
    std::pair<RowCheck, GroupTable> checkAndCountGroupTable(const std::vector<std::string>& columns) override;
    std::pair<RowCheck, GroupTable> checkAndCountClassedGroupTable(const std::vector<std::string>& columns,
                                                                   const GroupClasses& classes) override;
    RowCheck checkAndVisitFirstRows(std::size_t keyColumn, std::size_t valueColumn, const FirstRowVisit& visit) override;

private:
    // One read that checks every row (as checkRows) and, until a row is
    // found unfit, counts each row's grouped columns into `hash`. A large
    // table is read in parts by rowid, each part by a thread of its own,
    // where other connections see the same snapshot. With `classes`, the
    // values of their column are counted by class when one function reads
    // each row (checksPerRow); otherwise `hash` holds the values themselves.
    RowCheck checkWhileCounting(const GroupQuery& query, GroupHash& hash, const GroupClasses* classes = nullptr);
    // Whether the check of `query` calls one function per row: no filter
    // (whose test SQLite might make after the function's), and within
    // SQLite's count of a function's arguments.
    bool checksPerRow(const GroupQuery& query) const;
    // checkAndCountGroupTable, by class when `classes` is given.
    std::pair<RowCheck, GroupTable> countGroupTable(const std::vector<std::string>& columns,
                                                    const GroupClasses* classes);
};

}  // namespace tavrolin::dao::sqlite
