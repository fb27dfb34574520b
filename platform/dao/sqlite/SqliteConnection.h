// The SQLite engine's connection to one database file (or a copy of one in
// memory).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteCursor.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqliteTableWrites.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteWriteGroup.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::sqlite {

class SqliteConnection final : public Connection {
public:
    SqliteConnection(Db db, std::string path);
    ~SqliteConnection() override;

    void execute(const std::string& script) override;
    void backupTo(const std::string& path) override;
    std::unique_ptr<Cursor> openCursor(const TableLayout& layout) override;
    void commitPending() override;
    std::size_t pendingWriteCount() const override { return m_writes.pendingCount(); }
    bool isReadOnly() const override { return sqlite3_db_readonly(m_db.get(), "main") == 1; }
    std::string readOnlyReason() const override {
        return isReadOnly() ? "it was opened read-only, or the file or its folder is read-only" : "";
    }
    std::size_t committedWriteCount() const override { return m_writes.committedCount(); }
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
        if (table.pending && table.lastPending >= from) m_writes.applyPending(doing);
    }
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

    // The group the connection's cursors write in.
    SqliteWriteGroup& writes() { return m_writes; }
    // Ends a held read transaction, if one is open.
    void endRead();

    // Rows buffered before are read again (searches cached hold).
    void viewChanged() { ++m_view; }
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

    // DAO_ERR_UNSUPPORTED unless a load is open.
    void requireLoad(const char* doing) const;
    // After a load committed: the file is synced, moved under the
    // connection's path and the connection closed.
    void moveNewFileIntoPlace();

    Db m_db;
    std::string m_path;
    std::optional<Transaction> m_read;   // a read held during a run
    std::optional<Transaction> m_load;   // the open load, if any
    // The INSERT of a load, by table and columns; finalized before m_db closes.
    std::unordered_map<std::string, Stmt> m_appends;
    // A new database: the file it is written in, until its load commits.
    std::string m_temporary;

    std::optional<Transaction> m_transaction;  // of beginTransaction; destroyed before m_db
    SqliteWriteGroup m_writes{*this};  // closed before m_db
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

}  // namespace tavrolin::dao::sqlite
