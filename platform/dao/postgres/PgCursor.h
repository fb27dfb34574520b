// A PostgreSQL cursor: the rows of one table as a snapshot taken when the
// walk starts, read in batches through a server-side cursor of a session of
// its own, and rewritten through the connection's write group by ctid: a row
// that another session changed after the snapshot has a new ctid and is
// never written with what was read.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/dao/Engine.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/postgres/PgConnection.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

class PgCursor final : public Cursor {
public:
    PgCursor(PgConnection& connection, TableLayout layout);
    ~PgCursor() override;

    bool first() override;
    bool next() override;
    bool find(const Criterion& criterion) override;
    // The row's place in the walk (1 for the first row): its ctid changes
    // whenever it is rewritten, so messages name rows by their place.
    RowId rowId() const override { return current().ordinal; }
    const std::vector<Value>& row() const override { return current().values; }
    void update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) override;
    RowCheck checkRows() override;
    std::vector<Group> countGroups(const std::vector<std::string>& columns) override;
    // Both in one query, one scan of one state of the table.
    std::pair<RowCheck, std::vector<Group>> checkAndCountGroups(const std::vector<std::string>& columns) override;
    std::pair<RowCheck, GroupTable> checkAndCountGroupTable(const std::vector<std::string>& columns) override;

    // An update sent by the write group moved row `before` to `after`;
    // `tag` is what update gave the group with the row.
    void renamed(RowId before, RowId after, std::uint64_t tag);

private:
    struct Row {
        RowId id = 0;
        std::int64_t ordinal = 0;  // 1-based position in the walk
        std::vector<Value> values;
        std::uint64_t renamedIn = 0;  // the write group's serial when `id` was told (see renamed), or 0
    };

    // Ends the reader's transaction and begins a new one with a new snapshot.
    void newSnapshot();
    // FETCHes the next batch of the walk into m_rows; false when none is left.
    bool fetch();
    // The rows of `result` (ctid first, then the layout's columns) into
    // `into`, whose rows and values are reused; in binary when `binary`.
    void readRows(const PGresult* result, bool binary, std::vector<Row>& into, std::int64_t firstOrdinal) const;
    void readValue(const PGresult* result, bool binary, int row, int column, Oid type, bool asText, Value& out) const;
    // The rows in m_rows are new: tags given out for the old ones no longer hold.
    void newRows() { ++m_generation; }
    // The row the cursor stands on: one of the walk's batch, or the row a
    // find found, which stays in the find's hash until it is written.
    const Row& current() const { return m_found != nullptr ? *m_found : m_rows[m_pos]; }
    // Reads the column of `criterion` once, in walk order: the first row of
    // each value.
    // The first row of each value of a searched column, held flat: a search
    // reads one slot of the index and then the row.
    struct FirstRows {
        KeyIndex index;  // value -> place in rows
        std::vector<Row> rows;
    };
    FirstRows readFirstRows(const Criterion& criterion);
    // Takes the answer of the batch read ahead, if one was asked for, into
    // m_readAhead.
    void collectReadAhead();
    const std::string& sqlType(std::size_t column);
    // Fills in what in the schema of the table can refuse an update.
    void readRefusals(WriteTable& table);
    // An SQL condition that holds on a row holding a value its binding cannot
    // take, by the same rules as the walk.
    std::string unfitCondition() const;
    // The unfit row at `ctid` into `check`: its values and its place in a walk.
    void readUnfitRow(const std::string& ctid, RowCheck& check);
    // The rows grouped by `columns` and counted; `checking`: each group's
    // first unfit row too (a last column of ctids).
    Result readGroups(const std::vector<std::string>& columns, bool checking);
    // The check of a readGroups(checking) answer when a row is unfit.
    std::optional<RowCheck> checkOfGroups(const PGresult* result, std::size_t width);
    // The groups of a readGroups answer, in the order SQLite gives them.
    static std::vector<Group> groupsOf(const PGresult* result, std::size_t width);
    // Runs `sql` on the reader; a failure is told with what became of the
    // connection's pending writes.
    Result read(const std::string& sql, const std::vector<std::optional<std::string>>& params, const std::string& doing,
                bool binary = false);
    Result read(const std::string& sql, const std::string& doing, bool binary = false) {
        return read(sql, {}, doing, binary);
    }
    // As read, for a query whose answer does not depend on the order rows
    // are read in: the server may read the table with parallel workers.
    Result readInParallel(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                          const std::string& doing);

    PgConnection& m_connection;
    TableLayout m_layout;
    Session m_reader;
    std::string m_columns;  // , "a", "b"
    std::string m_from;     //  FROM ONLY "t" [WHERE "f" = $1]
    std::string m_select;   // SELECT ctid, "a", "b" FROM ONLY "t" [WHERE "f" = $1]
    std::vector<Oid> m_types;
    std::vector<int> m_modifiers;
    std::vector<std::string> m_sqlTypes;  // filled at the first write
    std::size_t m_writeTable = SIZE_MAX;
    bool m_inSnapshot = false;
    std::int64_t m_walked = 0;  // rows fetched by the walk so far
    bool m_walkAt = true;       // the server-side cursor stands after m_rows
    bool m_readingAhead = false;  // the next batch is asked for, its answer not read
    Result m_readAhead;           // the next batch, read ahead
    // Every column of the layout reads in binary (readsInBinary): the walk's
    // batches come in binary forms, which neither side writes out as text.
    bool m_binary = false;
    std::vector<Row> m_rows;
    std::size_t m_pos = 0;
    const Row* m_found = nullptr;  // the row a find stands on, in m_finds
    std::uint32_t m_generation = 0;  // counts the sets of rows m_rows has held
    // The first row of each value of a searched column, read once per snapshot.
    std::unordered_map<std::string, FirstRows> m_finds;
    // The column of the last find, and its rows: a run searches one column.
    const std::string* m_lastFindColumn = nullptr;
    FirstRows* m_lastFinds = nullptr;
};

}  // namespace tavrolin::dao::postgres
