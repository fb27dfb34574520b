// The PostgreSQL connection: the writing session with its write group and
// run lock, and the sessions its cursors read through.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgCopyIn.h"
#include "platform/dao/postgres/PgSession.h"
#include "platform/dao/postgres/PgWriteGroup.h"

namespace tavrolin::dao::postgres {

class PgCursor;

class PgConnection final : public Connection {
public:
    // `readOnly`: why the connection cannot write ("" when it can).
    // `projectTable`: the table that stands for the project (its run lock,
    // its backups' schema); "" for the database as a whole.
    PgConnection(std::string name, Session writer, std::string readOnly, bool dryRun, std::string projectTable,
                 int runsAtOnce = 1);
    ~PgConnection() override;

    void execute(const std::string& script) override;
    void backupTo(const std::string& schema) override;
    std::unique_ptr<Cursor> openCursor(const TableLayout& layout) override;
    void commitPending() override;
    std::size_t pendingWriteCount() const override { return m_group.pending(); }
    bool isReadOnly() const override { return !m_readOnly.empty(); }
    std::string readOnlyReason() const override { return m_readOnly; }
    std::size_t committedWriteCount() const override { return m_group.committed(); }
    void lockForRun(int timeoutMs) override { lockProjectForRun(timeoutMs, m_projectTable); }
    void lockProjectForRun(int timeoutMs, const std::string& projectTable) override;
    void unlockRun() override;
    std::vector<std::string> tableColumns(const std::string& table, const std::string& schema) override;
    std::string tableSchema(const std::string& table) override;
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

    void beginTransaction() override;
    bool transactionOpen() const override { return m_transaction; }
    void commitTransaction() override;
    void rollbackTransaction() override;
    std::vector<std::vector<Value>> selectRows(const TableLayout& layout) override;
    void insertRow(const TableLayout& layout, const std::vector<Value>& values) override;
    long long deleteRows(const TableLayout& layout) override;

    // For cursors: a new session on the same database, for reading, with
    // the writer's lock_timeout.
    Session connectReader() const { return Session::connect(m_name, m_writer.lockTimeoutMs()); }
    // For the write group: a second writing session, set up as the first.
    Session connectWriter() const;
    WriteGroup& group() { return m_group; }
    Session& writer() { return m_writer; }
    void attach(PgCursor* cursor) { m_cursors.insert(cursor); }
    void detach(PgCursor* cursor);
    // Keeps a cursor's reading session open until the next commit.
    void retire(Session reader) { m_retired.push_back(std::move(reader)); }
    // A read failed: says what became of the pending writes, which go with
    // the server when the connection was lost.
    [[noreturn]] void readFailed(const Failure& failure, const std::string& doing);

private:
    std::string m_name;  // the URI, password and all: used to connect, never shown
    Session m_writer;
    CopyIn m_copy;  // a load's rows on their way into a table
    WriteGroup m_group;
    std::string m_readOnly;  // why it cannot write, or ""
    bool m_dryRun;
    std::string m_projectTable;
    bool m_runLocked = false;
    bool m_loading = false;  // a load's transaction is open on the writing session
    // DAO_ERR_UNSUPPORTED unless a load is open.
    void requireLoad(const char* doing) const;
    // The keys of run locks released by their runs, not yet by the server
    // (a run of another project may take its own meanwhile).
    std::vector<std::string> m_owedLockKeys;
    std::string m_runLockKey;    // the run lock's key, as taken
    std::string m_runLockTable;  // the project table it was taken for
    void releaseOwedLock();
    std::set<PgCursor*> m_cursors;
    std::vector<Session> m_retired;

    // A transaction of beginTransaction is open on the writing session, and
    // the tables it has locked against other writers.
    bool m_transaction = false;
    std::set<std::string> m_lockedTables;
    // Runs `sql` in the transaction, having locked `layout`'s table first; a
    // failure, which ends the transaction on the server, ends it here too.
    Result inTransaction(const TableLayout& layout, const std::string& sql,
                         const std::vector<std::optional<std::string>>& params, const std::string& doing);
};

}  // namespace tavrolin::dao::postgres
