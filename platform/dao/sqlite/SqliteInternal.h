// The parts of the SQLite engine that its connection, cursor and write group
// share: handles, the one error path, and the two classes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/sqlite/SqlitePackedRows.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::sqlite {

inline constexpr const char* ENGINE = "SQLite";

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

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

// "1 update", "2 updates".
std::string updates(std::size_t n);

Stmt prepare(sqlite3* db, const std::string& sql, std::string_view doing);
void exec(sqlite3* db, const char* sql, std::string_view doing, std::string_view consequence = {});
Db openHandle(const std::string& path, int flags, std::string_view doing);

// Files, for backups and new databases. A failure of the system call
// `what` (errno `error`) while `doing`.
[[noreturn]] void failWithErrno(int error, const std::string& doing, const char* what);
// Flushes `path` (a file or a folder) to disk.
void syncPath(const std::string& path, const std::string& doing, bool folder);
// Creates a file of its own beside `path` ("<path>.partial-XXXXXX") and
// returns its name. It has the permissions of any new database file, or,
// with `like`, those of the file `like` (within the umask either way) and
// its group; where the group cannot be given, no group bits.
std::string createTemporaryBeside(const std::string& path, const std::string& doing, const std::string& like = {});
// Moves `from` to `to` unless something is there already; false then.
bool moveIntoPlace(const std::string& from, const std::string& to, const std::string& doing);
std::string folderOf(const std::string& path);
// DAO_ERR_EXISTS: the file that `doing` would write exists already.
[[noreturn]] void refuseExisting(const std::string& doing);
// Copies the whole main database of `from` into `to`, in one step.
void copyDatabase(sqlite3* from, sqlite3* to, std::string_view doing);

// Resets a statement when the scope ends, so that no statement stays pending
// between calls: a pending read holds a lock that blocks other writers and
// COMMIT.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~ResetOnExit() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

// A transaction of the engine's own: rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    ~Transaction() {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Returns the result code of BEGIN IMMEDIATE (or BEGIN); on failure no
    // transaction is open and the object owns none.
    int begin(bool write = true) {
        const int rc = sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) m_db = nullptr;
        return rc;
    }
    // Returns the result code of COMMIT; on failure the transaction is still
    // open unless SQLite rolled it back itself.
    int commit() {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) m_db = nullptr;
        return rc;
    }
    // SQLite ended the transaction itself (rolled it back); nothing is left to undo.
    void abandon() { m_db = nullptr; }

private:
    sqlite3* m_db;
};

// Binds values[i] to parameter i + 1 of `stmt` and `row` to the one after
// them: the parameters of an UPDATE ... WHERE rowid = ?N. The values must
// outlive the step.
// Binds `value` as parameter `param` (from 1) as the type it is, its bytes
// not copied: they must outlive the statement's step. SQLite's result code.
int bindValue(sqlite3_stmt* stmt, int param, const Value& value);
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

// A read-only handle on `file` (see SqliteConnection::snapshotFile) that
// never waits for a lock, with the check's function; null when it cannot be
// opened.
Db openSnapshotReader(const std::string& file);

// The type names of the pointers our SQL functions are handed: SQLite
// compares a pointer's type by strcmp at every call, which costs twice as
// much for a string that the C library's vector compare finds near the end
// of a page; aligned, a short name never is.
inline constexpr std::size_t POINTER_TYPE_ALIGN = 32;

// The name of the SQL function unfit_value(kinds, values...) that the set-based
// check calls (added to every connection by addUnfitFunction): 1 when a value
// does not fit its column's kind (the kinds as letters L, D, T), else NULL.
inline constexpr const char* UNFIT_FUNCTION = "tavrolin_unfit_value";
// tavrolin_check_row(state, n, g1..gn, kinds, values...), added with it:
// counts the row into the CheckRowState bound as a pointer of type
// CHECK_ROW_POINTER, and its n grouped values g into the state's groups
// until a row is found unfit (the values of the state's classed column, if
// it has one, counted by class); 1 for an unfit row, else NULL. So that one
// step of a statement checks and counts a whole part of a table.
inline constexpr const char* CHECK_ROW_FUNCTION = "tavrolin_check_row";
alignas(POINTER_TYPE_ALIGN) inline constexpr char CHECK_ROW_POINTER[] = "tavrolin-check-row";
class GroupHash;
struct CheckRowState {
    GroupHash* groups = nullptr;
    long long rows = 0;
    bool unfit = false;
    const GroupClasses* classes = nullptr;
};
// tavrolin_first_row(state, rowid, kinds, values...), added with it: counts
// the row into the FirstRowState bound as a pointer of type
// FIRST_ROW_POINTER and, until a row is found unfit, keeps the row whole
// when it is the first of its key that the state meets; 1 for an unfit row,
// else NULL. So that one step of a statement that reads a part in rowid
// order checks it and finds each key's first row in it.
inline constexpr const char* FIRST_ROW_FUNCTION = "tavrolin_first_row";
alignas(POINTER_TYPE_ALIGN) inline constexpr char FIRST_ROW_POINTER[] = "tavrolin-first-row";
void addUnfitFunction(sqlite3* db);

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

// What the connection knows of one table it writes: its own writes to it,
// which rows it holds back to apply at once, and whether it may (see
// SqliteConnection::defers).
struct TableWrites {
    std::string name;         // as the cursors name it
    std::uint64_t count = 0;  // updates this connection made to it, for the connection's life
    bool pending = false;     // the group holds updates of it not yet applied
    RowId lastPending = 0;    // the highest row of those; their rows rise
    std::int64_t schema = -1; // the schema version `deferrable` was found at
    bool deferrable = false;
    // It has triggers, which may write any table: after an update of it
    // whose triggers wrote, every buffered row and search is read again, and
    // its walks read on one row at a time, so that a run sees what the
    // triggers wrote.
    bool triggers = false;
};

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

// What the check of a table read for lookups by key finds in one part (or
// the whole table): rows counted, the least unfit rowid and, until one is
// found, the first row of each key, whole and packed (for a search of the
// key column), and the first row whose key is NULL with its value.
struct FirstRowState {
    std::size_t keyColumn = 0;    // among the layout's columns
    std::size_t valueColumn = 0;
    RowCheck check;
    SqliteCursor::PackedPart first;
    KeySet seen;  // the keys of `first`
    std::optional<RowId> nullRow;
    Value nullValue;
    std::vector<Value> scratch;
    // The first row of `key` (NULL as nullopt) when it is one, its values
    // read by `read(k, value)` for each column k.
    template <class Read>
    void take(RowId row, std::optional<std::int32_t> key, std::size_t columns, Read read) {
        if (!key) {
            if (nullRow) return;
            nullRow = row;
            read(valueColumn, nullValue);
            return;
        }
        if (!seen.insert(*key)) return;
        scratch.resize(columns);
        for (std::size_t k = 0; k < columns; ++k) read(k, scratch[k]);
        first.keys.push_back(*key);
        first.rows.append(SqliteCursor::searchTag(row), row, scratch, true);
    }
    // The part is read: its keys are known by their rows from here on.
    void done() {
        seen = KeySet{};
        first.rows.shrink();
        scratch = {};
    }
};

class SqliteConnection final : public Connection {
public:
    SqliteConnection(Db db, std::string path);
    ~SqliteConnection() override;

    void execute(const std::string& script) override;
    void backupTo(const std::string& path) override;
    std::unique_ptr<Cursor> openCursor(const TableLayout& layout) override;
    void commitPending() override;
    std::size_t pendingWriteCount() const override { return m_group ? m_log.size() : 0; }
    bool isReadOnly() const override { return sqlite3_db_readonly(m_db.get(), "main") == 1; }
    std::string readOnlyReason() const override {
        return isReadOnly() ? "it was opened read-only, or the file or its folder is read-only" : "";
    }
    std::size_t committedWriteCount() const override { return m_committed; }
    void lockForRun(int timeoutMs) override;
    void unlockRun() override;
    std::vector<std::string> tableColumns(const std::string& table, const std::string& schema) override;
    void readTables(const std::vector<DaoTableRead>& tables,
                    const std::function<void(const std::vector<long long>&)>& counted,
                    const std::function<bool(std::size_t, const std::vector<Value>&)>& visit) override;
    void beginLoad() override;
    void executeInLoad(const std::string& script) override;
    long long clearTable(const std::string& table) override;
    void appendRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<Value>>& rows) override;
    bool commitLoad() override;
    void rollbackLoad() noexcept override;

    // Makes this connection, on the new file `temporary`, the one of a new
    // database: its load's commit moves the file to the connection's path,
    // and the file is removed when the connection goes without that.
    void placeAtCommit(std::string temporary) { m_temporary = std::move(temporary); }

    void beginTransaction() override;
    bool transactionOpen() const override { return m_transaction.has_value(); }
    void commitTransaction() override;
    void rollbackTransaction() override;
    std::vector<std::vector<Value>> selectRows(const TableLayout& layout) override;
    void insertRow(const TableLayout& layout, const std::vector<Value>& values) override;
    long long deleteRows(const TableLayout& layout) override;

    sqlite3* handle() const { return m_db.get(); }

    // Rows read are fresh as long as the view stays: it changes whenever a
    // transaction of the connection begins or ends, so that rows buffered
    // before are read again.
    std::uint64_t view() const { return m_view; }
    // Cached searches hold while the epoch stays: it changes when another
    // connection committed (seen at the start of each transaction), when a
    // script ran and when a group was rolled back.
    std::uint64_t dataEpoch() const { return m_dataEpoch; }
    // What the connection knows of its writes to `table` (its name folded to
    // lower case), kept for the connection's life.
    TableWrites* tableWrites(const std::string& table, const std::string& name) {
        TableWrites& writes = m_tableWrites[table];
        if (writes.name.empty()) writes.name = name;
        return &writes;
    }
    // Before a read of `table` that may see rows from `from` on: the group's
    // updates held back that such a read would see are applied first, so
    // that a read always sees the connection's own writes.
    void beforeReading(const TableWrites& table, RowId from, std::string_view doing) {
        if (table.pending && table.lastPending >= from) applyPending(doing);
    }
    // Applies every update the group holds back (see defers), in rowid order
    // through one statement per table, which sets the columns any of them
    // writes, each row's other columns to their own values. When that fails
    // the group's updates are written again one by one in a new transaction
    // and committed, and the failure says so (or that they are lost).
    void applyPending(std::string_view doing);
    // Whether an update of `table` may be held back in the open group and
    // applied with the group's others: the connection's own group is open,
    // it can write, and nothing in the schema can refuse one row's update or see it
    // (no trigger on the table, no CHECK or foreign key, no unique index,
    // no generated column, not STRICT), so that only a failing disk or
    // memory can fail it, at any row alike.
    bool defers(TableWrites& table);
    // Keeps the update of `row` of `table` by UPDATE `shape` in the group,
    // to be applied with the others: the group's rows of one table rise, so
    // an update of a row at or below the last one applies those first.
    void deferWrite(TableWrites& table, std::size_t shape, RowId row, const std::vector<Value>& values,
                    std::string_view doing);
    // A search's hash of a whole table that a check built on its way
    // (SqliteCursor::checkAndVisitFirstRows), kept for the next cursor over
    // the same layout to search the same column, so that the table is not
    // read again for it. One is kept at a time; it carries the data epoch and
    // the table's count of own writes it was built at, and the cursor that
    // takes it uses it only while both still hold, as it would its own.
    void keepSearch(const TableLayout& layout, std::unique_ptr<SqliteCursor::Search> search);
    // The kept search of `column` over `layout`, if that is the one kept; it
    // is no longer kept.
    std::unique_ptr<SqliteCursor::Search> takeSearch(const TableLayout& layout, const std::string& column);
    // Before a cursor reads: during a run, makes sure a read transaction is
    // open; otherwise nothing. Afterwards dataEpoch() is up to date whenever
    // a transaction is open.
    void beforeRead();
    // Before a read whose rows must come from one snapshot: beforeRead and,
    // when no transaction is open, a read of the caller's own in `read` (it
    // ends when `read` goes), with dataEpoch() brought up to date.
    void readInOneSnapshot(std::optional<Transaction>& read, std::string_view doing);
    // Whether a transaction of any kind is open on the connection.
    bool inTransaction() const { return sqlite3_get_autocommit(m_db.get()) == 0; }
    // Brings dataEpoch() up to date with commits of other connections.
    void checkDataVersion();
    // The file that another read-only handle can open to read the same rows
    // as this connection's open read transaction, from a thread of its own:
    // in any rollback-journal mode no connection can commit while this one
    // holds its lock. "" when that does not hold or there is no file (WAL
    // mode, a database in memory, no read open, or a write open that others
    // would not see).
    std::string snapshotFile();

    // The number by which the log knows `sql`, an UPDATE of some columns of
    // one row of one table by rowid (its parameters as bindUpdate binds them);
    // It writes `columns` (bare names) of `table`, whose rows may be held
    // back and applied with others of the table (see applyPending).
    std::size_t shapeOf(const std::string& sql, TableWrites* table, const std::vector<std::string>& columns);

    // Around each row written by a cursor: the first write with no group
    // open begins one (ending a held read first); a full group is committed
    // before the next write.
    void beforeWrite();
    // `values` were written to row `row` by the UPDATE `shape`.
    void afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values);
    // Reports a failed write, saying what became of the group's earlier rows.
    [[noreturn]] void writeFailed(const Failure& failure, std::string_view doing);

    // The tables changed, or may have: rows buffered and searches cached
    // before are read again.
    void tablesChanged() {
        ++m_view;
        ++m_dataEpoch;
    }
    // A trigger ran, which may have written any table: as tablesChanged,
    // and from then on a search whose hash no longer holds is answered by
    // SQL rather than built again at every row.
    void triggersRan() {
        tablesChanged();
        ++m_triggerRuns;
    }
    std::uint64_t triggerRuns() const { return m_triggerRuns; }
    // Watches what the triggers of one update of `row` of `table` write:
    // stopWatching() tells whether they wrote a row of a table that a set
    // of the connection reads (the row itself aside).
    void watchTriggers(const TableWrites* table, RowId row) {
        m_watchedTable = table;
        m_watchedRow = row;
        m_triggersWrote = false;
    }
    bool stopWatching() {
        m_watchedTable = nullptr;
        return std::exchange(m_triggersWrote, false);
    }

private:
    // Runs `work` in the open transaction; a failure rolls it back, and the
    // failure says so.
    template <class Work>
    auto inTransaction(const char* operation, Work&& work);

    // An UPDATE the log refers to: as SQL for one row (prepared when first
    // wanted), and the table and the columns it writes, for the UPDATE that
    // applies a batch of the table's rows.
    struct Shape {
        std::string sql;
        TableWrites* table = nullptr;
        std::vector<std::string> columns;
        Stmt stmt;
    };

    // The group's transaction ended without a commit: forget it and its log.
    void dropGroup();
    // The group committed: its updates count as committed.
    void groupCommitted();
    // Ends a held read transaction, if one is open.
    void endRead();
    // DAO_ERR_UNSUPPORTED unless a load is open.
    void requireLoad(const char* doing) const;
    // After a load committed: the file is synced, moved under the
    // connection's path and the connection closed.
    void moveNewFileIntoPlace();
    // After the group was rolled back (`rolledBack` says by whom): begins a
    // new group, applies the logged updates again one by one and commits
    // them. Says what became of them, for the message of the failure that
    // rolled the group back; `which` names them ("its 3 updates").
    std::string writeAgain(const std::string& which, const std::string& rolledBack);
    // The group's held-back updates are applied or gone.
    void forgetPending();
    // Applies the updates of `batch`, all of `table`: SQLITE_DONE, the code of
    // the step that failed, or -1 when a row was not there.
    int applyBatch(TableWrites& table, ApplyBatch& batch);
    // Reads the schema version the open group works with (see defers).
    void readSchemaVersion();

    Db m_db;
    std::string m_path;
    std::optional<Transaction> m_group;  // destroyed before m_db: rolls back what was not committed
    std::optional<Transaction> m_read;   // a read held during a run
    std::optional<Transaction> m_load;   // the open load, if any
    // The INSERT of a load, by table and columns; finalized before m_db closes.
    std::unordered_map<std::string, Stmt> m_appends;
    // A new database: the file it is written in, until its load commits.
    std::string m_temporary;

    std::optional<Transaction> m_transaction;  // of beginTransaction; destroyed before m_db
    // The updates of the open group, the first m_applied of them applied to
    // the database, the rest held back (see defers). The log is kept and
    // reused; the group never holds more than WRITE_GROUP_SIZE updates.
    PackedRows m_log;
    std::size_t m_applied = 0;
    std::vector<TableWrites*> m_pendingTables;  // those with updates held back
    ApplyBatch m_batch;                         // reused
    std::unordered_map<std::string, Stmt> m_applyStmts;  // by SQL
    std::int64_t m_schema = -1;                 // the schema version the group began at
    Stmt m_schemaStmt;
    std::size_t m_committed = 0;
    std::vector<Shape> m_shapes;  // finalized before m_db closes
    std::unordered_map<std::string, std::size_t> m_shapeIds;  // by SQL
    std::unordered_map<std::string, TableWrites> m_tableWrites;
    std::uint64_t m_view = 1;
    std::uint64_t m_triggerRuns = 0;
    const TableWrites* m_watchedTable = nullptr;  // see watchTriggers
    RowId m_watchedRow = 0;
    bool m_triggersWrote = false;
    static void rowChanged(void* connection, int operation, const char* database, const char* table, sqlite3_int64 row);
    std::uint64_t m_dataEpoch = 1;
    std::optional<std::int64_t> m_dataVersion;
    Stmt m_dataVersionStmt;
    TableLayout m_keptLayout;  // of m_keptSearch
    std::unique_ptr<SqliteCursor::Search> m_keptSearch;
    int m_runLock = -1;  // the descriptor holding the run lock
    bool m_running = false;  // the run lock is held
};

inline void SqliteCursor::beforeReadingAll() {
    m_connection.beforeReading(*m_table, std::numeric_limits<RowId>::min(), m_reading);
}

}  // namespace tavrolin::dao::sqlite
