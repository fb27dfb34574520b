// The SQLite engine's connection to one database: scripts, backups, the run
// lock and the transactions a run reads in, the searches kept between
// cursors, whole tables and loads, and transactions of whole rows. Its
// cursors write through its write group (SqliteWriteGroup).
//
// How this engine keeps the layer's promises on these (platform/README.md):
// the run lock is flock(LOCK_EX) on a descriptor of the database file of its
// own, closed only after SQLite's handle, as closing any descriptor of the
// file would drop SQLite's fcntl locks; while it is held every read happens
// in one read transaction between the group's commits. Commits of other
// connections are seen through PRAGMA data_version when a transaction
// begins, and move the data epoch that cached searches are checked against.
// A load and a transaction of whole rows are each one BEGIN IMMEDIATE
// transaction; any statement of the latter that fails rolls it back. A new
// database's file takes its name only once its load has committed.
#include "platform/dao/sqlite/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/dao/Engine.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteApplyBatch.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteFiles.h"
#include "platform/dao/sqlite/SqliteUnfitFunction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

void refuseSchema(const std::string& schema, const std::string& doing) {
    if (!schema.empty())
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a SQLite database has no schemas");
}

std::string columnList(const std::vector<std::string>& columns, const std::string& doing) {
    if (columns.empty()) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': no columns named");
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + quoted(column);
    return list;
}

// " WHERE "column" = ?1", or nothing without a filter.
std::string whereClause(const TableLayout& layout) {
    if (!layout.filter) return {};
    return " WHERE " + quoted(layout.filter->column) + " = ?1";
}

void bindFilter(sqlite3_stmt* stmt, const TableLayout& layout) {
    if (layout.filter) sqlite3_bind_int64(stmt, 1, layout.filter->value);
}

std::string columnList(const TableLayout& layout) {
    std::string list;
    for (const ColumnLayout& column : layout.columns) list += (list.empty() ? "" : ", ") + quoted(column.name);
    return list;
}

}  // namespace

SqliteConnection::SqliteConnection(Db db, std::string path) : m_db(std::move(db)), m_path(std::move(path)) {
    addUnfitFunction(m_db.get());
    addApplyFunctions(m_db.get());
    sqlite3_update_hook(m_db.get(), &SqliteConnection::rowChanged, this);
}

void SqliteConnection::rowChanged(void* connection, int operation, const char*, const char* table, sqlite3_int64 row) {
    auto* self = static_cast<SqliteConnection*>(connection);
    if (self->m_watchedTable == nullptr || self->m_triggersWrote) return;
    std::string name(table);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto read = self->m_tableWrites.find(name);
    if (read == self->m_tableWrites.end()) return;
    if (&read->second == self->m_watchedTable && row == self->m_watchedRow && operation == SQLITE_UPDATE) return;
    self->m_triggersWrote = true;
}

SqliteConnection::~SqliteConnection() {
    // Groups and statements go before the handle; the run lock's descriptor
    // is closed only once SQLite closed its own, since closing any descriptor
    // of the file drops the process's fcntl locks on it.
    m_writes.close();
    m_read.reset();
    m_load.reset();
    m_appends.clear();
    m_transaction.reset();
    m_dataVersionStmt.reset();
    m_db.reset();
    if (m_runLock >= 0) ::close(m_runLock);
    // A new database whose load did not commit leaves nothing behind.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        ::unlink((m_temporary + "-journal").c_str());
    }
}

void SqliteConnection::commitPending() {
    endRead();
    m_writes.commit();
}

std::unique_ptr<Cursor> SqliteConnection::openCursor(const TableLayout& layout) {
    return std::make_unique<SqliteCursor>(*this, layout);
}

void SqliteConnection::execute(const std::string& script) {
    // A script runs outside the layer's group, so that it may hold
    // transactions of its own; it may change any table.
    commitPending();
    ++m_dataEpoch;
    ++m_view;
    exec(m_db.get(), script.c_str(), "run a script");
}

void SqliteConnection::backupTo(const std::string& path) {
    const std::string doing = "back up to " + path;
    commitPending();
    if (::access(path.c_str(), F_OK) == 0) refuseExisting(doing);
    // The copy is written under a name of its own in the target folder and
    // moved into place whole, never over anything: a kill leaves no file
    // under the backup's name, and a leftover copy blocks nothing.
    // It may be read by whom the project may be read by, and by no one else
    // (a dry run's private copy is backed up as its file).
    const std::string temporary = createTemporaryBeside(path, doing, m_path);
    try {
        Db target = openHandle(temporary, SQLITE_OPEN_READWRITE, doing);
        sqlite3_busy_timeout(target.get(), 0);
        copyDatabase(m_db.get(), target.get(), doing);
        const int rc = sqlite3_close(target.release());
        if (rc != SQLITE_OK) raise(nullptr, rc, doing);
        syncPath(temporary, doing, false);
        if (!moveIntoPlace(temporary, path, doing)) refuseExisting(doing);
    } catch (...) {
        ::unlink(temporary.c_str());
        ::unlink((temporary + "-journal").c_str());
        throw;
    }
    syncPath(folderOf(path), doing, true);
}

void SqliteConnection::lockForRun(int timeoutMs) {
    if (m_running) return;
    // A database in memory is this connection's alone.
    const char* file = sqlite3_db_filename(m_db.get(), "main");
    if (file != nullptr && *file != '\0') {
        const std::string doing = "lock " + m_path + " for a conversion run";
        if (m_runLock < 0) {
            m_runLock = ::open(file, O_RDONLY | O_CLOEXEC);
            if (m_runLock < 0) failWithErrno(errno, doing, "unable to open the database file");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        for (;;) {
            if (::flock(m_runLock, LOCK_EX | LOCK_NB) == 0) break;
            if (errno != EWOULDBLOCK && errno != EINTR) failWithErrno(errno, doing, "unable to lock");
            if (std::chrono::steady_clock::now() >= deadline)
                fail(DAO_ERR_BUSY, LAYER_SOURCE,
                     "Failure during '" + doing + "': another conversion run holds the project; retry when it is done");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    m_running = true;
}

void SqliteConnection::unlockRun() {
    if (!m_running) return;
    m_running = false;
    if (m_runLock >= 0) ::flock(m_runLock, LOCK_UN);
    endRead();
}

void SqliteConnection::checkDataVersion() {
    const std::int64_t version = pragmaValue(m_db.get(), m_dataVersionStmt, "PRAGMA data_version", "read the data version");
    if (m_dataVersion != version) {
        if (m_dataVersion) ++m_dataEpoch;
        m_dataVersion = version;
    }
}

void SqliteConnection::readInOneSnapshot(std::optional<Transaction>& read, std::string_view doing) {
    beforeRead();
    if (inTransaction()) return;
    read.emplace(m_db.get());
    if (const int rc = read->begin(false); rc != SQLITE_OK) raise(m_db.get(), rc, doing);
    checkDataVersion();
}

std::string SqliteConnection::snapshotFile() {
    const char* file = sqlite3_db_filename(m_db.get(), "main");
    if (file == nullptr || *file == '\0' || !inTransaction()) return {};
    // Other connections would not see what this one wrote and has not
    // committed.
    if (sqlite3_txn_state(m_db.get(), "main") != SQLITE_TXN_READ) return {};
    // Nor would they open this file if another now stood under its name.
    int moved = 0;
    if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) return {};
    Stmt mode = prepare(m_db.get(), "PRAGMA main.journal_mode", "read the journal mode");
    if (sqlite3_step(mode.get()) != SQLITE_ROW) return {};
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    if (name == nullptr || sqlite3_stricmp(name, "wal") == 0) return {};
    return file;
}

void SqliteConnection::beforeRead() {
    if (!m_running || inTransaction()) return;
    Transaction& read = m_read.emplace(m_db.get());
    if (const int rc = read.begin(false); rc != SQLITE_OK) {
        m_read.reset();
        raise(m_db.get(), rc, "begin a read");
    }
    try {
        checkDataVersion();
    } catch (...) {
        m_read.reset();
        throw;
    }
}

void SqliteConnection::endRead() {
    if (!m_read) return;
    // A read commits without fail; should it not, rolling back loses nothing.
    if (m_read->commit() != SQLITE_OK) m_read.reset();
    m_read.reset();
}

void SqliteConnection::keepSearch(const TableLayout& layout, std::unique_ptr<SqliteCursor::Search> search) {
    m_keptSearch = std::move(search);
    m_keptLayout = layout;
}

std::unique_ptr<SqliteCursor::Search> SqliteConnection::takeSearch(const TableLayout& layout, const std::string& column) {
    if (!m_keptSearch || sqlite3_stricmp(m_keptSearch->column.c_str(), column.c_str()) != 0) return nullptr;
    const auto sameColumns = [](const std::vector<ColumnLayout>& a, const std::vector<ColumnLayout>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].kind != b[i].kind) return false;
        return true;
    };
    const auto sameFilter = [](const std::optional<Criterion>& a, const std::optional<Criterion>& b) {
        return a.has_value() == b.has_value() && (!a || (a->column == b->column && a->value == b->value));
    };
    if (sqlite3_stricmp(m_keptLayout.table.c_str(), layout.table.c_str()) != 0 ||
        !sameColumns(m_keptLayout.columns, layout.columns) || !sameFilter(m_keptLayout.filter, layout.filter))
        return nullptr;
    m_keptLayout = TableLayout{};
    return std::move(m_keptSearch);
}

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

void SqliteConnection::readTables(const std::vector<DaoTableRead>& tables,
                                  const std::function<void(const std::vector<long long>&)>& counted,
                                  const std::function<bool(std::size_t, const std::vector<Value>&)>& visit) {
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
    commitPending();
    endRead();
    Transaction& load = m_load.emplace(m_db.get());
    if (const int rc = load.begin(true); rc != SQLITE_OK) {
        const Failure failure = failureOf(m_db.get(), rc);
        m_load.reset();
        raise(failure, doing);
    }
    ++m_view;
}

void SqliteConnection::executeInLoad(const std::string& script) {
    requireLoad("run a script in a load");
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
    return sqlite3_changes64(m_db.get());
}

void SqliteConnection::appendRows(const std::string& table, const std::vector<std::string>& columns,
                                  const std::vector<std::vector<Value>>& rows) {
    requireLoad("append rows");
    const std::string doing = "write rows to [" + table + "]";
    ++m_dataEpoch;
    std::string key = table;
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

bool SqliteConnection::commitLoad() {
    requireLoad("commit a load");
    if (const int rc = m_load->commit(); rc != SQLITE_OK) {
        const Failure failure = failureOf(m_db.get(), rc);
        // SQLite may have rolled it back itself; otherwise it stays open for
        // rollbackLoad.
        if (sqlite3_get_autocommit(m_db.get()) != 0) m_load->abandon();
        raise(failure, "commit the load of " + m_path);
    }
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
    m_writes.close();
    m_dataVersionStmt.reset();
    m_read.reset();
    if (const int rc = sqlite3_close_v2(m_db.release()); rc != SQLITE_OK) raise(nullptr, rc, doing);
    syncPath(m_temporary, doing, false);
    if (!moveIntoPlace(m_temporary, m_path, doing)) refuseExisting(doing);
    m_temporary.clear();
    syncPath(folderOf(m_path), doing, true);
}

void SqliteConnection::rollbackLoad() noexcept {
    if (!m_load) return;
    m_load.reset();
    m_appends.clear();
    ++m_dataEpoch;
    ++m_view;
}

template <class Work>
auto SqliteConnection::inTransaction(const char* operation, Work&& work) {
    if (!m_transaction)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, std::string(operation) + " outside a transaction; begin one first");
    try {
        return work();
    } catch (const CDaoException& error) {
        // As on a server, a statement that fails ends the transaction: the
        // caller never commits half of what it meant.
        m_transaction.reset();
        tablesChanged();
        const CDaoErrorInfo& info = *error.m_pErrorInfo;
        throw CDaoException(info.m_lErrorCode, info.m_strSource,
                            info.m_strDescription + L"; the transaction was rolled back: nothing of it was written");
    }
}

void SqliteConnection::beginTransaction() {
    if (m_transaction) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "A transaction is open already; end it first");
    // Grouped writes, and a read held for a run, end first: the
    // transaction takes the write lock afresh, waiting up to the busy
    // timeout for other writers, so that what it reads stays as read.
    commitPending();
    Transaction& transaction = m_transaction.emplace(m_db.get());
    if (const int rc = transaction.begin(); rc != SQLITE_OK) {
        m_transaction.reset();
        raise(m_db.get(), rc, "begin a transaction");
    }
    tablesChanged();
}

void SqliteConnection::commitTransaction() {
    if (!m_transaction)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Commit outside a transaction; begin one first");
    const int rc = m_transaction->commit();
    tablesChanged();
    if (rc == SQLITE_OK) {
        m_transaction.reset();
        return;
    }
    const Failure failure = failureOf(m_db.get(), rc);
    if (sqlite3_get_autocommit(m_db.get()) != 0) {
        m_transaction->abandon();
        m_transaction.reset();
        raise(failure, "commit the transaction", "SQLite rolled it back: nothing of it was written");
    }
    raise(failure, "commit the transaction", "nothing of it is written yet");
}

void SqliteConnection::rollbackTransaction() {
    if (!m_transaction) return;
    m_transaction.reset();
    tablesChanged();
}

std::vector<std::vector<Value>> SqliteConnection::selectRows(const TableLayout& layout) {
    return inTransaction("A read of whole rows", [&] {
        const std::string doing = "read " + layout.source;
        // Rowid order is the order a cursor walks.
        Stmt stmt = prepare(m_db.get(),
                            "SELECT " + columnList(layout) + " FROM " + quoted(layout.table) + whereClause(layout) +
                                " ORDER BY rowid",
                            doing);
        bindFilter(stmt.get(), layout);
        std::vector<std::vector<Value>> rows;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) raise(m_db.get(), rc, doing);
            std::vector<Value>& row = rows.emplace_back(layout.columns.size());
            for (std::size_t i = 0; i < layout.columns.size(); ++i)
                readValue(stmt.get(), static_cast<int>(i), layout.columns[i].kind == ColumnKind::Text, row[i]);
        }
        return rows;
    });
}

void SqliteConnection::insertRow(const TableLayout& layout, const std::vector<Value>& values) {
    inTransaction("An insert", [&] {
        const std::string doing = "add a row to " + layout.source;
        std::string parameters;
        for (std::size_t i = 0; i < layout.columns.size(); ++i)
            parameters += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
        Stmt stmt = prepare(m_db.get(),
                            "INSERT INTO " + quoted(layout.table) + " (" + columnList(layout) + ") VALUES (" +
                                parameters + ")",
                            doing);
        for (std::size_t i = 0; i < values.size() && i < layout.columns.size(); ++i)
            bindValue(stmt.get(), static_cast<int>(i) + 1, values[i]);
        tablesChanged();
        if (const int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
    });
}

long long SqliteConnection::deleteRows(const TableLayout& layout) {
    return inTransaction("A delete", [&] {
        const std::string doing = "remove rows of " + layout.source;
        Stmt stmt = prepare(m_db.get(), "DELETE FROM " + quoted(layout.table) + whereClause(layout), doing);
        bindFilter(stmt.get(), layout);
        tablesChanged();
        if (const int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
        return static_cast<long long>(sqlite3_changes64(m_db.get()));
    });
}

}  // namespace tavrolin::dao::sqlite
