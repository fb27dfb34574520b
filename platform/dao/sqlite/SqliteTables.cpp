// Whole tables on SQLite: their columns, reading them in one snapshot, and
// loads, in one transaction of their own, into the database or into a new
// file that takes its name only once the load has committed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/dao/Engine.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteEngine.h"
#include "platform/dao/sqlite/SqliteFiles.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

void refuseSchema(const std::string& schema, const std::string& doing) {
    if (!schema.empty())
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a SQLite database has no schemas");
}

// Quotes each name and joins them with commas, so that a and b become "a", "b". An empty list is
// refused here, before it can end up in a statement that would not parse.
std::string columnList(const std::vector<std::string>& columns, const std::string& doing) {
    if (columns.empty()) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': no columns named");
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + quoted(column);
    return list;
}

}  // namespace

std::vector<std::string> SqliteConnection::tableColumns(const std::string& table, const std::string& schema) {
    const std::string doing = "read the columns of " + table;
    refuseSchema(schema, doing);
    Stmt stmt = prepare(m_db.get(), "SELECT name FROM pragma_table_info(?1)", doing);
    sqlite3_bind_text64(stmt.get(), 1, table.data(), table.size(), SQLITE_STATIC, SQLITE_UTF8);
    std::vector<std::string> columns;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    if (rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
    return columns;
}

// Goes over the tables twice within one snapshot, so the counts match the rows that follow. The
// caller gets one count per table, in the order of the request, before the first row; after that
// each row comes with its table's index. A visit that returns false ends the whole read, not just
// that table's.
void SqliteConnection::readTables(const std::vector<DaoTableRead>& tables,
                                  const std::function<void(const std::vector<long long>&)>& counted,
                                  const std::function<bool(std::size_t, const std::vector<Value>&)>& visit) {
    // Declared ahead of the statements and so destroyed after them: they are finalized before a
    // transaction held here ends.
    std::optional<Transaction> read;
    readInOneSnapshot(read, "read the tables of " + m_path);
    // Every statement is prepared, and every table counted, before the first
    // row: a missing table or column fails here.
    std::vector<Stmt> selects;
    std::vector<long long> counts;
    for (const DaoTableRead& t : tables) {
        const std::string doing = "read [" + t.table + "]";
        refuseSchema(t.schema, doing);
        const std::string from = " FROM " + quoted(t.table);
        selects.push_back(prepare(m_db.get(), "SELECT " + columnList(t.columns, doing) + from + " ORDER BY rowid", doing));
        Stmt count = prepare(m_db.get(), "SELECT count(*)" + from, doing);
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW) raise(m_db.get(), rc, doing);
        counts.push_back(sqlite3_column_int64(count.get(), 0));
    }
    counted(counts);
    std::vector<Value> row;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        sqlite3_stmt* stmt = selects[i].get();
        ResetOnExit reset(stmt);
        // One buffer serves every row, resized for each table, so a visitor must copy whatever it
        // keeps past its return.
        row.resize(tables[i].columns.size());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (std::size_t c = 0; c < row.size(); ++c) readValue(stmt, static_cast<int>(c), false, row[c]);
            if (!visit(i, row)) return;
        }
        if (rc != SQLITE_DONE) raise(m_db.get(), rc, "read [" + tables[i].table + "]");
    }
}

void SqliteConnection::requireLoad(const char* doing) const {
    if (!m_load) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, std::string("Failure during '") + doing + "': no load is open");
}

void SqliteConnection::beginLoad() {
    const std::string doing = "begin a load of " + m_path;
    if (m_load) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a load is open already");
    if (!m_db) fail(DAO_ERR_NOT_OPEN, LAYER_SOURCE, "Failure during '" + doing + "': the database is closed");
    // SQLite does not nest transactions, so grouped writes are committed and a held read is ended
    // before the load's own BEGIN.
    commitPending();
    endRead();
    Transaction& load = m_load.emplace(m_db.get());
    // Asking for a write transaction takes the write lock now, so another writer is met here and
    // not halfway through the load. On failure the error is copied before the load is dropped, and
    // a later beginLoad can try again.
    if (const int rc = load.begin(true); rc != SQLITE_OK) {
        const Failure failure = failureOf(m_db.get(), rc);
        m_load.reset();
        raise(failure, doing);
    }
    ++m_view;
}

// The script runs inside the load's transaction and must not end it with a COMMIT or ROLLBACK of
// its own. When one of its statements fails, those before it stay in the open load until
// rollbackLoad undoes them.
void SqliteConnection::executeInLoad(const std::string& script) {
    requireLoad("run a script in a load");
    // Raised before the script runs, so that a script failing partway has still moved the epoch.
    ++m_dataEpoch;
    exec(m_db.get(), script.c_str(), "run a script in the load of " + m_path);
}

long long SqliteConnection::clearTable(const std::string& table) {
    requireLoad("clear a table");
    const std::string doing = "remove the rows of [" + table + "]";
    ++m_dataEpoch;
    Stmt stmt = prepare(m_db.get(), "DELETE FROM " + quoted(table), doing);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
    // Counts the rows the DELETE removed itself, not those changed by triggers or foreign key
    // actions.
    return sqlite3_changes64(m_db.get());
}

// Keeps one prepared INSERT per table and column list for the length of the load, so that further
// batches skip the preparation. A failure leaves the batch's earlier rows in the load; only
// rollbackLoad takes them out.
void SqliteConnection::appendRows(const std::string& table, const std::vector<std::string>& columns,
                                  const std::vector<std::vector<Value>>& rows) {
    requireLoad("append rows");
    const std::string doing = "write rows to [" + table + "]";
    ++m_dataEpoch;
    std::string key = table;
    // The NUL keeps the names apart: columns b and c give a different key from a single column bc.
    // The order of the columns counts as well, since it decides which value goes to which
    // parameter.
    for (const std::string& column : columns) key += '\0' + column;
    auto it = m_appends.find(key);
    if (it == m_appends.end()) {
        std::string parameters;
        for (std::size_t i = 1; i <= columns.size(); ++i) parameters += (i == 1 ? "?" : ", ?") + std::to_string(i);
        const std::string sql =
            "INSERT INTO " + quoted(table) + " (" + columnList(columns, doing) + ") VALUES (" + parameters + ")";
        it = m_appends.emplace(key, prepare(m_db.get(), sql, doing)).first;
    }
    sqlite3_stmt* stmt = it->second.get();
    for (const std::vector<Value>& row : rows) {
        // Equal lengths mean that every parameter is bound anew for each row, so no value of the
        // row before can remain in one.
        if (row.size() != columns.size())
            fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a row of " +
                                                        std::to_string(row.size()) + " values for " +
                                                        std::to_string(columns.size()) + " columns");
        ResetOnExit reset(stmt);
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (const int rc = bindValue(stmt, static_cast<int>(c) + 1, row[c]); rc != SQLITE_OK)
                raise(m_db.get(), rc, doing);
        }
        if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
    }
}

// Returns false for a load into an existing database, which stays open, and true when a new file
// was moved into place, after which this connection is closed. If the commit fails, the load has
// to be rolled back or, if still open, committed again.
bool SqliteConnection::commitLoad() {
    requireLoad("commit a load");
    if (const int rc = m_load->commit(); rc != SQLITE_OK) {
        const Failure failure = failureOf(m_db.get(), rc);
        // SQLite may have rolled it back itself; otherwise it stays open for
        // rollbackLoad.
        if (sqlite3_get_autocommit(m_db.get()) != 0) m_load->abandon();
        raise(failure, "commit the load of " + m_path);
    }
    // After a successful commit the transaction object owns nothing, so dropping it rolls nothing
    // back. The INSERT statements go before the file is moved, since they would keep its handle
    // alive.
    m_load.reset();
    m_appends.clear();
    ++m_dataEpoch;
    ++m_view;
    if (m_temporary.empty()) return false;
    moveNewFileIntoPlace();
    return true;
}

void SqliteConnection::moveNewFileIntoPlace() {
    const std::string doing = "write " + m_path;
    // The handle goes first, its statements with it: nothing of SQLite's
    // may write the file once it is synced.
    m_shapes.clear();
    m_dataVersionStmt.reset();
    m_read.reset();
    m_group.reset();
    // With a statement left unfinalized, sqlite3_close_v2 would report success and still keep the
    // file open. The handle is given up whatever the result, so the error is raised without one.
    if (const int rc = sqlite3_close_v2(m_db.release()); rc != SQLITE_OK) raise(nullptr, rc, doing);
    syncPath(m_temporary, doing, false);
    if (!moveIntoPlace(m_temporary, m_path, doing)) refuseExisting(doing);
    m_temporary.clear();
    // Syncing the folder makes the new name itself last through a crash; the sync before the move
    // covered only the file's contents.
    syncPath(folderOf(m_path), doing, true);
}

// Dropping the transaction object runs the ROLLBACK, unless SQLite had already ended the
// transaction. Without a load it does nothing, so it can be called after any outcome.
void SqliteConnection::rollbackLoad() noexcept {
    if (!m_load) return;
    m_load.reset();
    m_appends.clear();
    ++m_dataEpoch;
    ++m_view;
}

std::unique_ptr<Connection> openNew(const std::string& path, const DaoOpenOptions& options,
                                    const std::string& permissionsOf) {
    const std::string doing = "create " + path;
    struct stat st {};
    // lstat does not follow links, so even a link that leads nowhere counts as an existing file.
    // The name can still be taken while the load runs, which is why the move at commit can refuse
    // as well.
    if (::lstat(path.c_str(), &st) == 0) refuseExisting(doing);
    if (errno != ENOENT) failWithErrno(errno, doing, "unable to look at the file");
    const std::string temporary = createTemporaryBeside(path, doing, permissionsOf);
    std::unique_ptr<SqliteConnection> connection;
    try {
        Db db = openHandle(temporary, SQLITE_OPEN_READWRITE, doing);
        sqlite3_busy_timeout(db.get(), options.busyTimeoutMs > 0 ? options.busyTimeoutMs : 0);
        // The file is nobody's until it is moved into place, and is synced
        // then: its load needs no journal on disk and no syncs of its own.
        exec(db.get(), "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF", doing);
        connection = std::make_unique<SqliteConnection>(std::move(db), path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    connection->placeAtCommit(temporary);
    return connection;
}

}  // namespace tavrolin::dao::sqlite
