// The SQLite engine: connections, batched cursors over one table, grouped
// writes and backups, on SQLite's C API.
#include "platform/dao/sqlite/SqliteEngine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrolin::dao::sqlite {

namespace {

constexpr const char* ENGINE = "SQLite";

// Rows read per statement by a walk. Small enough that a set's memory does
// not depend on the table, large enough that a walk costs few statements.
constexpr int BATCH_ROWS = 256;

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

Failure failureOf(sqlite3* db, int rc) {
    const char* message = db != nullptr && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return {rc, message};
}

// "Failure during '<doing>': <SQLite's message>".
std::string describe(const Failure& failure, std::string_view doing) {
    std::string text = "Failure during '";
    text += doing;
    text += "': ";
    text += failure.message;
    return text;
}

// The one error path of the engine: throws for `failure` of a call made while
// `doing`. `consequence` says what the failure did to work already done, when
// it did something.
[[noreturn]] void raise(const Failure& failure, std::string_view doing, std::string_view consequence = {}) {
    std::string text = describe(failure, doing);
    if (!consequence.empty()) {
        text += "; ";
        text += consequence;
    }
    if ((failure.rc & 0xFF) == SQLITE_BUSY) {
        fail(DAO_ERR_BUSY, ENGINE,
             "The database is locked by another process; retry when it is done. " + text + " (SQLite code " +
                 std::to_string(failure.rc) + ")");
    }
    fail(failure.rc, ENGINE, text);
}

// Throws for the SQLite result code `rc` of a call made while `doing`, with
// SQLite's message.
[[noreturn]] void raise(sqlite3* db, int rc, std::string_view doing, std::string_view consequence = {}) {
    raise(failureOf(db, rc), doing, consequence);
}

// "1 update", "2 updates".
std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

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

Stmt prepare(sqlite3* db, const std::string& sql, std::string_view doing) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                      nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) raise(db, rc, doing);
    return stmt;
}

void exec(sqlite3* db, const char* sql, std::string_view doing, std::string_view consequence = {}) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db, rc, doing, consequence);
}

// An SQL identifier, quoted: "name" with every " doubled.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

// A connection, with its sets, is used by one thread at a time, so SQLite's
// own locking of it is switched off (SQLITE_OPEN_NOMUTEX).
Db openHandle(const std::string& path, int flags, std::string_view doing) {
    flags |= SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    flags |= SQLITE_OPEN_EXRESCODE;
#endif
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) raise(db.get(), rc, doing);
    sqlite3_extended_result_codes(db.get(), 1);
    // A double-quoted name that names no column is an error, never a string.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    return db;
}

// Reads the schema, so that a file that is not a database fails at once.
void checkIsDatabase(sqlite3* db, std::string_view doing) {
    Stmt stmt = prepare(db, "SELECT count(*) FROM sqlite_master", doing);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) raise(db, rc, doing);
}

// Copies the whole main database of `from` into `to`, in one step, so that the
// copy is consistent.
void copyDatabase(sqlite3* from, sqlite3* to, std::string_view doing) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) raise(to, sqlite3_extended_errcode(to), doing);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) raise(to, stepped, doing);
    if (finished != SQLITE_OK) raise(to, finished, doing);
}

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

    // Returns the result code of BEGIN IMMEDIATE; on failure no transaction is
    // open and the object owns none.
    int begin() {
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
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

// Binds `values` to the parameters ?1.. of `stmt` and `row` to the one after
// them: the parameters of an UPDATE ... WHERE rowid = ?N.
void bindUpdate(sqlite3_stmt* stmt, const std::vector<Value>& values, RowId row) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int param = static_cast<int>(i) + 1;
        const Value& value = values[i];
        switch (value.type) {
            case Value::Type::Integer: sqlite3_bind_int64(stmt, param, value.integer); break;
            case Value::Type::Real: sqlite3_bind_double(stmt, param, value.real); break;
            case Value::Type::Text:
                sqlite3_bind_text64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8);
                break;
            case Value::Type::Blob:
                sqlite3_bind_blob64(stmt, param, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
                break;
            case Value::Type::Null: sqlite3_bind_null(stmt, param); break;
        }
    }
    sqlite3_bind_int64(stmt, static_cast<int>(values.size()) + 1, row);
}

class SqliteConnection;

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(SqliteConnection& connection, TableLayout layout);

    bool first() override;
    bool next() override;
    bool find(const Criterion& criterion) override;
    RowId rowId() const override { return m_rows[m_pos].id; }
    const std::vector<Value>& row() const override { return m_rows[m_pos].values; }
    void update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) override;

private:
    struct Row {
        RowId id = 0;
        std::vector<Value> values;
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
    struct UpdateStatement {
        Stmt stmt;
        std::size_t shape = 0;  // the connection's name for the same UPDATE, for its log
    };

    sqlite3_stmt* findStatement(const std::string& column);
    UpdateStatement& updateStatement(const std::vector<std::size_t>& columns);

    SqliteConnection& m_connection;
    TableLayout m_layout;
    std::string m_select;       // SELECT rowid, "a", "b" FROM "t"
    Stmt m_batch;
    std::map<std::string, Stmt> m_finds;                     // by criterion column
    std::map<std::vector<std::size_t>, UpdateStatement> m_updates;  // by the columns written
    std::vector<Row> m_rows, m_spare;  // kept and reused, so that their strings keep their capacity
    std::size_t m_count = 0;
    std::size_t m_pos = 0;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(Db db) : m_db(std::move(db)) {}

    void execute(const std::string& script) override;
    void backupTo(const std::string& path) override;
    std::unique_ptr<Cursor> openCursor(const TableLayout& layout) override {
        return std::make_unique<SqliteCursor>(*this, layout);
    }
    void commitPending() override;
    std::size_t pendingWriteCount() const override { return m_group ? m_logged : 0; }
    bool isReadOnly() const override { return sqlite3_db_readonly(m_db.get(), "main") == 1; }

    sqlite3* handle() const { return m_db.get(); }

    // The number by which the log knows `sql`, an UPDATE of some columns of
    // one row of one table by rowid (its parameters as bindUpdate binds them).
    std::size_t shapeOf(const std::string& sql);

    // Around each row written by a cursor: the first write with no
    // transaction open begins the group; a full group is committed, before
    // the write when an earlier commit left it full.
    void beforeWrite();
    // `values` were written to row `row` by the UPDATE `shape`.
    void afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values);
    // Reports a failed write, saying what became of the group's earlier rows.
    [[noreturn]] void writeFailed(const Failure& failure, std::string_view doing);

private:
    // An update applied in the open group, kept so that it can be applied
    // again when SQLite rolls the group back.
    struct Logged {
        std::size_t shape = 0;
        RowId row = 0;
        std::vector<Value> values;
    };
    // An UPDATE the log refers to: which table and columns it writes, as SQL.
    // Prepared only when the log is written again.
    struct Shape {
        std::string sql;
        Stmt stmt;
    };

    // The group's transaction ended without a commit: forget it and its log.
    void dropGroup();
    // After SQLite rolled the group back: begins a new group, applies the
    // logged updates again and commits them. Says what became of them, for
    // the message of the failure that rolled the group back; `which` names
    // them ("its 3 updates").
    std::string writeAgain(const std::string& which);

    Db m_db;
    std::optional<Transaction> m_group;  // destroyed before m_db: rolls back what was not committed
    // The updates of the open group, m_log[0, m_logged). The entries are kept
    // and reused, so that their vectors and strings keep their capacity; the
    // group never holds more than WRITE_GROUP_SIZE of them.
    std::vector<Logged> m_log;
    std::size_t m_logged = 0;
    std::vector<Shape> m_shapes;  // finalized before m_db closes
    std::map<std::string, std::size_t, std::less<>> m_shapeIds;  // by SQL
};

// ---------------------------------------------------------------------------

void SqliteConnection::execute(const std::string& script) {
    // A script runs outside the layer's group, so that it may hold
    // transactions of its own.
    commitPending();
    exec(m_db.get(), script.c_str(), "run a script");
}

void SqliteConnection::backupTo(const std::string& path) {
    const std::string doing = "back up to " + path;
    commitPending();
    // Creating the file exclusively makes the check and the creation one step,
    // so a file that appears meanwhile is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            fail(DAO_ERR_EXISTS, LAYER_SOURCE,
                 "Failure during '" + doing + "': the file exists already; choose a new name or remove it");
        fail(SQLITE_CANTOPEN, ENGINE,
             "Failure during '" + doing + "': unable to open database file: " + std::strerror(error));
    }
    ::close(fd);
    try {
        Db target = openHandle(path, SQLITE_OPEN_READWRITE, doing);
        sqlite3_busy_timeout(target.get(), 0);
        copyDatabase(m_db.get(), target.get(), doing);
        const int rc = sqlite3_close(target.release());
        if (rc != SQLITE_OK) raise(nullptr, rc, doing);
    } catch (...) {
        // The file is the one made above: remove what is left of it.
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
        throw;
    }
}

void SqliteConnection::commitPending() {
    if (!m_group) return;
    sqlite3* db = m_db.get();
    if (sqlite3_get_autocommit(db) != 0) {
        // The transaction ended without us; the failure that ended it was
        // reported when it happened.
        dropGroup();
        return;
    }
    const int rc = m_group->commit();
    if (rc == SQLITE_OK) {
        dropGroup();
        return;
    }
    const Failure failure = failureOf(db, rc);
    const std::string rows = updates(m_logged);
    if (sqlite3_get_autocommit(db) != 0)
        raise(failure, "commit the grouped updates", writeAgain("its " + rows));
    raise(failure, "commit the grouped updates", "its " + rows + " stay pending and a later commit tries again");
}

std::size_t SqliteConnection::shapeOf(const std::string& sql) {
    auto it = m_shapeIds.find(sql);
    if (it != m_shapeIds.end()) return it->second;
    m_shapes.push_back({sql, nullptr});
    return m_shapeIds.emplace(sql, m_shapes.size() - 1).first->second;
}

void SqliteConnection::dropGroup() {
    if (m_group) m_group->abandon();
    m_group.reset();
    m_logged = 0;
}

void SqliteConnection::beforeWrite() {
    // A group left full by a commit that failed is committed before it takes
    // another row, so that it stays within WRITE_GROUP_SIZE.
    if (m_group && m_logged >= WRITE_GROUP_SIZE) commitPending();
    // With a transaction of someone else's open (a script's), the rows join it
    // and it stays theirs to commit.
    if (!m_group && sqlite3_get_autocommit(m_db.get()) != 0) {
        Transaction& group = m_group.emplace(m_db.get());
        const int rc = group.begin();
        if (rc != SQLITE_OK) {
            m_group.reset();
            raise(m_db.get(), rc, "begin a group of updates");
        }
        m_logged = 0;
    }
}

void SqliteConnection::afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values) {
    if (!m_group) return;
    if (m_logged == m_log.size()) m_log.emplace_back();
    Logged& entry = m_log[m_logged++];
    entry.shape = shape;
    entry.row = row;
    entry.values.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Value& kept = entry.values[i];
        kept.type = values[i].type;
        kept.integer = values[i].integer;
        kept.real = values[i].real;
        kept.bytes.assign(values[i].bytes);
    }
    if (m_logged >= WRITE_GROUP_SIZE) commitPending();
}

void SqliteConnection::writeFailed(const Failure& failure, std::string_view doing) {
    sqlite3* db = m_db.get();
    if (!m_group) raise(failure, doing);
    const std::string rows = updates(m_logged);
    if (sqlite3_get_autocommit(db) != 0)
        raise(failure, doing, writeAgain("the " + rows + " since the last commit"));
    raise(failure, doing, "the " + rows + " since the last commit are kept and will be committed");
}

std::string SqliteConnection::writeAgain(const std::string& which) {
    sqlite3* db = m_db.get();
    m_group->abandon();
    m_group.reset();
    const std::string rolledBack = "SQLite rolled the transaction back";
    if (m_logged == 0) return rolledBack + "; it held no earlier updates";

    const std::string doing = "write " + updates(m_logged) + " again";
    std::optional<Failure> failed;
    Transaction& group = m_group.emplace(db);
    if (const int rc = group.begin(); rc != SQLITE_OK) {
        failed = failureOf(db, rc);
        m_group.reset();
    }
    for (std::size_t i = 0; !failed && i < m_logged; ++i) {
        const Logged& entry = m_log[i];
        Shape& shape = m_shapes[entry.shape];
        if (!shape.stmt) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v3(db, shape.sql.data(), static_cast<int>(shape.sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            shape.stmt.reset(raw);
            if (rc != SQLITE_OK) {
                failed = failureOf(db, rc);
                break;
            }
        }
        ResetOnExit reset(shape.stmt.get());
        bindUpdate(shape.stmt.get(), entry.values, entry.row);
        const int rc = sqlite3_step(shape.stmt.get());
        if (rc != SQLITE_DONE) failed = failureOf(db, rc);
    }
    if (failed) {
        // Whatever of the log was applied again goes too; the transaction is
        // rolled back (unless SQLite did so already) when the group is reset.
        const std::string lost = rolledBack + ": " + which + " are lost, as writing them again failed: " +
                                 describe(*failed, doing);
        m_group.reset();
        m_logged = 0;
        return lost;
    }
    const int rc = m_group->commit();
    if (rc == SQLITE_OK) {
        dropGroup();
        return rolledBack + ": " + which + " were written again and committed";
    }
    const Failure commitFailed = failureOf(db, rc);
    if (sqlite3_get_autocommit(db) == 0)
        return rolledBack + ": " + which + " were written again and stay pending, as committing them failed (" +
               describe(commitFailed, doing) + "); a later commit tries again";
    dropGroup();
    return rolledBack + ": " + which + " are lost, as writing them again failed: " + describe(commitFailed, doing);
}

// ---------------------------------------------------------------------------

SqliteCursor::SqliteCursor(SqliteConnection& connection, TableLayout layout)
    : m_connection(connection), m_layout(std::move(layout)) {
    m_select = "SELECT rowid";
    for (const ColumnLayout& column : m_layout.columns) m_select += ", " + quoted(column.name);
    m_select += " FROM " + quoted(m_layout.table);
    std::string sql = m_select + " WHERE rowid >= ?1";
    if (m_layout.filter) sql += " AND " + quoted(m_layout.filter->column) + " = ?3";
    sql += " ORDER BY rowid LIMIT ?2";
    m_batch = prepare(m_connection.handle(), sql, "open " + m_layout.source);
}

bool SqliteCursor::first() { return fetch(std::numeric_limits<RowId>::min(), 1); }

bool SqliteCursor::next() {
    if (m_pos + 1 < m_count) {
        ++m_pos;
        return true;
    }
    const RowId last = m_rows[m_pos].id;
    if (last == std::numeric_limits<RowId>::max() || !fetch(last + 1, BATCH_ROWS)) {
        m_count = 0;
        m_pos = 0;
        return false;
    }
    return true;
}

bool SqliteCursor::fetch(RowId from, int limit) {
    sqlite3_stmt* stmt = m_batch.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int(stmt, 2, limit);
    if (m_layout.filter) sqlite3_bind_int64(stmt, 3, m_layout.filter->value);
    std::size_t count = 0;
    const int rc = readInto(stmt, static_cast<std::size_t>(limit), count);
    if (rc != SQLITE_DONE) raise(m_connection.handle(), rc, "read " + m_layout.source);
    if (count == 0) {
        m_count = 0;
        m_pos = 0;
        return false;
    }
    standOnSpare(count);
    return true;
}

bool SqliteCursor::find(const Criterion& criterion) {
    sqlite3_stmt* stmt = findStatement(criterion.column);
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, criterion.value);
    if (m_layout.filter) sqlite3_bind_int64(stmt, 2, m_layout.filter->value);
    std::size_t count = 0;
    const int rc = readInto(stmt, 1, count);
    if (rc != SQLITE_DONE)
        raise(m_connection.handle(), rc,
              "find [" + criterion.column + "] = " + std::to_string(criterion.value) + " in " + m_layout.source);
    if (count == 0) return false;
    standOnSpare(count);
    return true;
}

int SqliteCursor::readInto(sqlite3_stmt* stmt, std::size_t limit, std::size_t& count) {
    if (m_spare.size() < limit) m_spare.resize(limit);
    count = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) return rc;
        if (count == limit) return SQLITE_DONE;
        readRow(stmt, m_spare[count++]);
    }
}

void SqliteCursor::readRow(sqlite3_stmt* stmt, Row& row) const {
    row.id = sqlite3_column_int64(stmt, 0);
    row.values.resize(m_layout.columns.size());
    for (std::size_t i = 0; i < m_layout.columns.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        Value& value = row.values[i];
        value.bytes.clear();
        // The type is read before any conversion, which would change it.
        switch (sqlite3_column_type(stmt, col)) {
            case SQLITE_INTEGER:
                value.type = Value::Type::Integer;
                value.integer = sqlite3_column_int64(stmt, col);
                break;
            case SQLITE_FLOAT:
                value.type = Value::Type::Real;
                value.real = sqlite3_column_double(stmt, col);
                break;
            case SQLITE_TEXT: {
                value.type = Value::Type::Text;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
                value.bytes.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
                continue;
            }
            case SQLITE_BLOB: {
                value.type = Value::Type::Blob;
                const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, col));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
                if (size > 0) value.bytes.assign(blob, size);
                continue;
            }
            default:
                value.type = Value::Type::Null;
                continue;
        }
        if (m_layout.columns[i].asText) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            value.bytes.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
        }
    }
}

void SqliteCursor::standOnSpare(std::size_t count) {
    std::swap(m_rows, m_spare);
    m_count = count;
    m_pos = 0;
}

sqlite3_stmt* SqliteCursor::findStatement(const std::string& column) {
    auto it = m_finds.find(column);
    if (it != m_finds.end()) return it->second.get();
    // An equality on the column ordered by rowid: with an index on the column
    // SQLite answers from the index, whose entries for one key are in rowid
    // order, without sorting.
    std::string sql = m_select + " WHERE " + quoted(column) + " = ?1";
    if (m_layout.filter) sql += " AND " + quoted(m_layout.filter->column) + " = ?2";
    sql += " ORDER BY rowid LIMIT 1";
    Stmt stmt = prepare(m_connection.handle(), sql, "find [" + column + "] = ... in " + m_layout.source);
    return m_finds.emplace(column, std::move(stmt)).first->second.get();
}

SqliteCursor::UpdateStatement& SqliteCursor::updateStatement(const std::vector<std::size_t>& columns) {
    auto it = m_updates.find(columns);
    if (it != m_updates.end()) return it->second;
    std::string sql = "UPDATE " + quoted(m_layout.table) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += quoted(m_layout.columns[columns[i]].name) + " = ?" + std::to_string(i + 1);
    }
    sql += " WHERE rowid = ?" + std::to_string(columns.size() + 1);
    UpdateStatement statement{prepare(m_connection.handle(), sql, "update " + m_layout.source),
                              m_connection.shapeOf(sql)};
    return m_updates.emplace(columns, std::move(statement)).first->second;
}

void SqliteCursor::update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) {
    Row& current = m_rows[m_pos];
    const auto doing = [&] { return "update row " + std::to_string(current.id) + " of " + m_layout.source; };
    sqlite3* db = m_connection.handle();
    UpdateStatement& statement = updateStatement(columns);
    sqlite3_stmt* stmt = statement.stmt.get();
    m_connection.beforeWrite();
    std::optional<Failure> failed;
    {
        ResetOnExit reset(stmt);
        bindUpdate(stmt, values, current.id);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) failed = failureOf(db, rc);
    }
    // Reported once the statement is reset, so that it holds nothing while
    // the connection deals with the failure.
    if (failed) m_connection.writeFailed(*failed, doing());
    if (sqlite3_changes(db) == 0)
        fail(DAO_ERR_NO_CURRENT_ROW, LAYER_SOURCE,
             "Failure during '" + doing() + "': the row is no longer in the table (another connection removed it)");
    for (std::size_t i = 0; i < columns.size(); ++i) current.values[columns[i]] = values[i];
    m_connection.afterWrite(statement.shape, current.id, values);
}

}  // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<Connection> open(const std::string& path, const DaoOpenOptions& options) {
    const std::string doing = "open " + path;
    int flags = SQLITE_OPEN_READWRITE;
    if (options.readOnly)
        flags = SQLITE_OPEN_READONLY;
    else if (options.create)
        flags |= SQLITE_OPEN_CREATE;
    Db db = openHandle(path, flags, doing);
    sqlite3_busy_timeout(db.get(), options.busyTimeoutMs > 0 ? options.busyTimeoutMs : 0);
    checkIsDatabase(db.get(), doing);
    return std::make_unique<SqliteConnection>(std::move(db));
}

std::unique_ptr<Connection> openCopyOf(const std::string& path) {
    const std::string doing = "copy " + path;
    Db file = openHandle(path, SQLITE_OPEN_READONLY, doing);
    sqlite3_busy_timeout(file.get(), DaoOpenOptions{}.busyTimeoutMs);
    checkIsDatabase(file.get(), doing);
    Db memory = openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, doing);
    copyDatabase(file.get(), memory.get(), doing);
    return std::make_unique<SqliteConnection>(std::move(memory));
}

}  // namespace tavrolin::dao::sqlite
