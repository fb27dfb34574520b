// The interface between the record-set layer and a database engine.
//
// The layer (CDaoDatabase, CDaoRecordset) decides what a set is: which table,
// which columns, which filter, how stored values fit the bound members and when
// a row counts as changed. An engine only moves rows: it opens a connection,
// walks the rows of one table in their stored order, finds a row by one
// integer column, rewrites columns of one row and groups those writes into
// transactions. Everything an engine puts into SQL is either its own text, an
// identifier it quotes itself, or a bound parameter.
//
// Each engine lives in its own folder (sqlite/, postgres/) and is the only code
// that includes its client library's headers. Its files follow one split:
// the connection, the cursor and the write group. It registers itself once
// (EngineRegistry.h), which is how the layer finds it for a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dao/Criteria.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao {

// Writes made through cursors are committed at least every this many rows, so
// that one transaction (and its disk syncs) serves many rows while an
// interrupted run loses a bounded amount of work, and a group's log of its
// updates stays a few megabytes. On SQLite a commit syncs the journal and the
// file, about a millisecond and a half each time on an ordinary disk. On a
// server each writing session commits its share, and the next group's rows
// wait until every COMMIT is answered; the price of a larger group there is a
// transaction that holds its row versions and locks from other sessions for
// longer (at this size some 50 ms of a run).
constexpr std::size_t WRITE_GROUP_SIZE = 50000;

// The source that the layer's own failures carry.
constexpr const char* LAYER_SOURCE = "Record set";

// Throws a CDaoException with `code`, `source` and a UTF-8 `description`.
[[noreturn]] void fail(long code, std::string_view source, std::string_view description);

// A stored value as the engine holds it (see DaoValue). For a column read
// as text (a Text column of the layout) an Integer or Real also carries in
// `bytes` the engine's own text form of the number.
using Value = DaoValue;

// The identity of a row: stable while the row is rewritten in place, and the
// key of the table's stored order. SQLite's rowid is one; an engine whose rows
// have no such identity of their own takes it from a key column.
using RowId = std::int64_t;

// What a column is bound to, and so which stored values fit it: a 32-bit
// integer (an integer in range, or a whole real in range), a double (a real,
// or an integer a double holds exactly) or text (anything but a blob; numbers
// are wanted in the engine's text form too, see Value::bytes). NULL fits all.
enum class ColumnKind { Long, Double, Text };

struct ColumnLayout {
    std::string name;  // the bare column name, not quoted or bracketed
    ColumnKind kind = ColumnKind::Text;
};

// What a cursor walks: the rows of one table, in stored order, optionally only
// those whose `filter` column equals the filter's value.
struct TableLayout {
    std::string table;                // the bare table name
    std::vector<ColumnLayout> columns;  // in binding order
    std::optional<Criterion> filter;
    std::string source;               // as the caller named it, for messages: "[Items]"
};

// What a set-based check of a table found (Cursor::checkRows).
struct RowCheck {
    long long rows = 0;  // the rows a walk would see
    // The first row in stored order holding a value that does not fit its
    // column's kind, and that row's values (one per column of the layout).
    std::optional<RowId> unfitRow;
    std::vector<Value> unfitValues;
};

// One group of Cursor::countGroups: the grouped columns' values in the
// engine's text form (NULL as nullopt), and how many rows hold them.
struct Group {
    std::vector<std::optional<std::string>> values;
    long long count = 0;
};

// Groups as Cursor::checkAndCountGroupTable gives them, held flat so that
// many groups cost no allocation each: every value's bytes one after another
// in `text`, group by group, column by column.
struct GroupTable {
    std::size_t width = 0;              // the grouped columns
    std::vector<long long> counts;      // the rows of each group
    std::vector<std::size_t> ends;      // per value: where its bytes end in `text`
    std::vector<unsigned char> nulls;   // per value: 1 for NULL
    std::string text;

    std::size_t size() const { return counts.size(); }
    // Group `group`'s value of column `column`, in the engine's text form;
    // valid until the table changes.
    std::optional<std::string_view> value(std::size_t group, std::size_t column) const {
        const std::size_t v = group * width + column;
        if (nulls[v] != 0) return std::nullopt;
        const std::size_t begin = v == 0 ? 0 : ends[v - 1];
        return std::string_view(text).substr(begin, ends[v] - begin);
    }
    // Appends the next value of the group being added (width values make one).
    void addValue(std::optional<std::string_view> value) {
        if (value) text.append(*value);
        ends.push_back(text.size());
        nulls.push_back(value ? 0 : 1);
    }
};

// What the values of one grouped column, a Long one, count as when rows are
// grouped (Cursor::checkAndCountClassedGroupTable): a row is grouped under
// of(value) in that column's place, its value read as a DFX_Long member
// reads it (0 for NULL). Many values of few classes make few groups.
struct GroupClasses {
    std::size_t column = 0;  // among the grouped columns
    std::function<std::uint32_t(std::int32_t value)> of;
};

// `table` with the values of `classes.column` replaced by their classes (as
// decimal text) and the groups that then hold the same values made one, in
// the order first met. The column's values must be those of fit Long rows:
// NULL, or an integer or whole real in the 32-bit range, in text form.
GroupTable classify(const GroupTable& table, const GroupClasses& classes);

// Receives, from Cursor::checkAndVisitFirstRows, one distinct value of a Long
// column (NULL as nullopt), the first row in stored order that holds it and
// that row's value of the other column in the text form a DFX_Text member
// reads (NULL as nullopt; its bytes valid during the call only).
using FirstRowVisit = std::function<void(std::optional<std::int32_t> key, RowId row, std::optional<std::string_view> value)>;

// `groups` as one table of `width` columns, in their order.
inline GroupTable tableOf(std::size_t width, std::vector<Group>&& groups) {
    GroupTable table;
    table.width = width;
    table.counts.reserve(groups.size());
    for (Group& group : groups) {
        for (const std::optional<std::string>& value : group.values) {
            if (value)
                table.addValue(std::string_view(*value));
            else
                table.addValue(std::nullopt);
        }
        table.counts.push_back(group.count);
    }
    return table;
}

// A walk over the rows of one table. A cursor never holds an engine statement
// open between calls, and memory does not grow with the size of the table.
// Outside a run (Connection::lockForRun) the connection is free for other
// readers and writers after every call.
//
// A cursor is opened only on a table whose rows have a stable identity (on
// SQLite a rowid table, not a view nor a WITHOUT ROWID table); any other
// source fails at openCursor with DAO_ERR_UNSUPPORTED.
class Cursor {
public:
    virtual ~Cursor() = default;

    // Stands on the first row; false, standing on no row, when there is none.
    virtual bool first() = 0;
    // REQUIRES: the cursor stands on a row.
    // Stands on the next row in stored order; false, standing on no row, past
    // the last.
    virtual bool next() = 0;
    // Stands on the first row in stored order whose `criterion` column equals its
    // value; false when there is none, and then the cursor stays where it was.
    // Costs the same whether or not the engine has an index on the column: the
    // first find on a column reads the column once into a hash, and later
    // finds answer from it until the table changes (a write by this
    // connection, a script, or a commit by anyone else).
    virtual bool find(const Criterion& criterion) = 0;

    // REQUIRES: the cursor stands on a row (for all three below).
    virtual RowId rowId() const = 0;
    // The current row's values, one per column of the layout.
    virtual const std::vector<Value>& row() const = 0;
    // Writes values[i] to column columns[i] (indices into the layout's columns)
    // of the current row in one statement, inside the connection's write group.
    // Afterwards the current row holds the values written. When the engine
    // rolls the group back on a failure, the group's earlier writes are
    // written again (see Connection::commitPending) before the failure is
    // thrown; otherwise a failure leaves them pending.
    //
    // Every write is based on a row read inside the write transaction that
    // holds it: a current row read before its group began is read again
    // first, and when it no longer holds what the caller saw, nothing is
    // written and update throws DAO_ERR_WRITE_CONFLICT, the cursor then
    // standing on the row as it is now stored.
    virtual void update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) = 0;

    // Counts the rows a walk would see and finds the first of them holding a
    // value that does not fit its column's kind, in one engine query.
    virtual RowCheck checkRows() = 0;
    // Counts the rows (of the filter) grouped by `columns` (bare names, not
    // necessarily of the layout), in one engine query.
    virtual std::vector<Group> countGroups(const std::vector<std::string>& columns) = 0;
    // checkRows, then, when no row is unfit, countGroups(columns): what an
    // engine can answer from one read of the table (the groups are empty when
    // a row is unfit).
    virtual std::pair<RowCheck, std::vector<Group>> checkAndCountGroups(const std::vector<std::string>& columns) {
        RowCheck check = checkRows();
        if (check.unfitRow) return {std::move(check), {}};
        return {std::move(check), countGroups(columns)};
    }
    // checkAndCountGroups with the groups in no particular order, held flat:
    // what an engine can answer without sorting the groups or allocating for
    // each one.
    virtual std::pair<RowCheck, GroupTable> checkAndCountGroupTable(const std::vector<std::string>& columns) {
        auto [check, groups] = checkAndCountGroups(columns);
        return {std::move(check), tableOf(columns.size(), std::move(groups))};
    }
    // checkAndCountGroupTable with the values of one grouped column counted
    // by class (see GroupClasses), in the order first met where the engine
    // counts in that order: what an engine can count without a group for
    // each distinct value of that column.
    virtual std::pair<RowCheck, GroupTable> checkAndCountClassedGroupTable(const std::vector<std::string>& columns,
                                                                           const GroupClasses& classes);
    // checkRows, then, when no row is unfit, for each distinct value of the
    // Long column `keyColumn` (an index into the layout's columns) the first
    // row in stored order holding it, with its value of column `valueColumn`,
    // handed to `visit` in no particular order: what a table read only for
    // lookups by key needs, from one read of the table where the engine can
    // (nothing is visited when a row is unfit). An engine may keep what it
    // read for the next search of the key column by a cursor over the same
    // layout, as long as that search would find the same.
    virtual RowCheck checkAndVisitFirstRows(std::size_t keyColumn, std::size_t valueColumn, const FirstRowVisit& visit);
};

// An open connection. Destroying it closes it; writes not yet committed are
// rolled back. Its cursors must be destroyed before it. An engine's failures
// carry the engine's own result code and its name as the source ("SQLite").
class Connection {
public:
    virtual ~Connection() = default;

    // Runs a script written by this system, outside the write group: grouped
    // writes are committed first.
    virtual void execute(const std::string& script) = 0;
    // Writes a consistent copy of the database to a new file; refuses when
    // `path` exists (DAO_ERR_EXISTS). Grouped writes are committed first.
    virtual void backupTo(const std::string& path) = 0;

    // Opens a cursor over `layout`, checking that its table and columns exist;
    // the cursor stands on no row until first() or find().
    virtual std::unique_ptr<Cursor> openCursor(const TableLayout& layout) = 0;

    // Commits the writes grouped so far (and ends a read held for a run, see
    // lockForRun). When this fails they stay pending for
    // a later call, unless the engine rolled the transaction back. Then it
    // writes them again in a new transaction and commits that; the failure
    // says whether they were written again, stay pending or are lost.
    virtual void commitPending() = 0;
    // The writes in the open group, not yet committed; 0 when none is open.
    virtual std::size_t pendingWriteCount() const = 0;
    // The connection cannot write: it was opened read-only, or the engine
    // opened the file read-only (write-protected).
    virtual bool isReadOnly() const = 0;
    // Why the connection cannot write, in words that finish "PROJECT cannot
    // be written: ..."; "" when it can.
    virtual std::string readOnlyReason() const { return isReadOnly() ? "it is read-only" : ""; }
    // Updates committed to the database since the connection opened: exact
    // after rollbacks, writes again and lost groups.
    virtual std::size_t committedWriteCount() const = 0;

    // Takes the project's run lock, exclusive among conversion runs of any
    // process, waiting up to `timeoutMs` for it; fails with DAO_ERR_BUSY, saying
    // that another conversion run holds the project, when it stays taken. The
    // lock is independent of the engine's own locks. While it is held the
    // connection may keep a read transaction open between calls, so that a
    // run that writes nothing reads in one transaction; it ends with each
    // commit and at unlockRun. Taking it again while held does nothing.
    virtual void lockForRun(int timeoutMs) = 0;
    // lockForRun for the project that `projectTable` stands for, rather than
    // the one the connection was opened for (DaoOpenOptions::projectTable).
    // An engine whose run lock is the file's takes that lock.
    virtual void lockProjectForRun(int timeoutMs, const std::string& /*projectTable*/) { lockForRun(timeoutMs); }
    // Releases the run lock and ends a read held for the run; writes pending
    // stay pending for the next commit. Does nothing when it is not held; the
    // lock goes with the connection too. Never throws.
    virtual void unlockRun() = 0;

    // Whole tables, as CDaoDatabase::GetTableColumns and ReadTables tell.
    virtual std::vector<std::string> tableColumns(const std::string& table, const std::string& schema) = 0;
    // As CDaoDatabase::GetTableSchema tells; an engine without schemas has none.
    virtual std::string tableSchema(const std::string& /*table*/) { return {}; }
    virtual void readTables(const std::vector<DaoTableRead>& tables,
                            const std::function<void(const std::vector<long long>&)>& counted,
                            const std::function<bool(std::size_t, const std::vector<Value>&)>& visit) = 0;

    // A load: one transaction of its own on the writing session, outside the
    // write group (see CDaoDatabase::BeginLoad). Each call but beginLoad
    // fails with DAO_ERR_UNSUPPORTED when no load is open.
    virtual void beginLoad() = 0;
    virtual void executeInLoad(const std::string& script) = 0;
    // The rows removed.
    virtual long long clearTable(const std::string& table) = 0;
    virtual void appendRows(const std::string& table, const std::vector<std::string>& columns,
                            const std::vector<std::vector<Value>>& rows) = 0;
    // Commits the load. True when that closed the connection, which then
    // takes nothing more: a new database moved under its name.
    virtual bool commitLoad() = 0;
    // Ends a load, if one is open, writing nothing.
    virtual void rollbackLoad() noexcept = 0;

    // A transaction of the connection's own, for changing small tables by
    // whole rows (the layer's BeginTrans): the rows read, added and removed
    // in it see one another, and no other writer changes a table it has
    // touched until it ends (on SQLite none changes the file). Either
    // everything in it is committed or nothing is; destroying the connection
    // with one open rolls it back. Grouped writes are committed first; the
    // layer makes no cursor write while one is open.
    virtual void beginTransaction() = 0;
    virtual bool transactionOpen() const = 0;
    // Commits it. A failure leaves it open, to be rolled back.
    virtual void commitTransaction() = 0;
    // Undoes it, if one is open. Never throws.
    virtual void rollbackTransaction() = 0;
    // REQUIRES: a transaction is open (for the three below). Each takes its
    // table, columns and filter from `layout`, as a cursor does.
    // The rows that pass the filter, in stored order, as the transaction sees
    // them (numbers in Text columns with their text form too).
    virtual std::vector<std::vector<Value>> selectRows(const TableLayout& layout) = 0;
    // Adds one row: values[i] in layout.columns[i], the other columns NULL
    // (or their defaults).
    virtual void insertRow(const TableLayout& layout, const std::vector<Value>& values) = 0;
    // Removes the rows that pass the filter (every row without one); how many.
    virtual long long deleteRows(const TableLayout& layout) = 0;
};

}  // namespace tavrolin::dao
