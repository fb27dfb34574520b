// Databases: opening, copying and closing a connection, and the record sets
// that live on it.
#include "tavrolin/Database.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/dao/DatabaseAccess.h"
#include "platform/dao/Engine.h"
#include "platform/dao/EngineRegistry.h"
#include "platform/dao/Recordset.h"
#include "tavrolin/MessageBox.h"

namespace tavrolin {

CDaoDatabase::CDaoDatabase() = default;

CDaoDatabase::~CDaoDatabase() {
    try {
        Close();
    } catch (const CDaoException& error) {
        // Nobody is left to catch it: the writes that could not be committed
        // are lost, and the user is told so.
        AfxMessageBox(error.m_pErrorInfo->m_strDescription, MB_OK, 0);
    }
}

// Every engine opens here, the one that claims the name (EngineRegistry.h).
// The name kept for messages never holds a password.
void CDaoDatabase::Open(const std::string& path, const DaoOpenOptions& options) {
    Close();
    m_committedBeforeClose = 0;
    const dao::EngineDescription& engine = dao::engineFor(path);
    m_connection = engine.open(path, options);
    m_name = engine.displayName(path);
    m_busyTimeoutMs = options.busyTimeoutMs;
}

void CDaoDatabase::OpenCopyOf(const std::string& path) { OpenCopyOf(path, DaoOpenOptions{}); }

void CDaoDatabase::SetUpOwnProcess() { dao::setUpOwnProcess(); }

bool CDaoDatabase::IsServerName(const std::string& name) {
    return EngineOf(name).storage == DaoEngine::Storage::Server;
}

const DaoEngine& CDaoDatabase::EngineOf(const std::string& name) { return dao::engineFor(name).traits; }

std::string CDaoDatabase::DisplayName(const std::string& name) { return dao::engineFor(name).displayName(name); }

std::string CDaoDatabase::HidePasswords(std::string text, const std::string& name) {
    return dao::engineFor(name).hidePasswords(std::move(text), name);
}

void CDaoDatabase::OpenCopyOf(const std::string& path, const DaoOpenOptions& options) {
    Close();
    m_committedBeforeClose = 0;
    const dao::EngineDescription& engine = dao::engineFor(path);
    m_connection = engine.openCopyOf(path, options);
    m_name = engine.displayName(path);
    m_busyTimeoutMs = options.busyTimeoutMs;
}

bool CDaoDatabase::IsOpen() const { return m_connection != nullptr; }

void CDaoDatabase::OpenNew(const std::string& path, const DaoOpenOptions& options, const std::string& permissionsOf) {
    Close();
    m_committedBeforeClose = 0;
    const dao::EngineDescription& engine = dao::engineFor(path);
    m_connection = engine.openNew(path, options, permissionsOf);
    m_name = engine.displayName(path);
    m_busyTimeoutMs = options.busyTimeoutMs;
}

std::vector<std::string> CDaoDatabase::GetTableColumns(const std::string& table, const std::string& schema) {
    return dao::DatabaseAccess::connection(*this).tableColumns(table, schema);
}

std::string CDaoDatabase::GetTableSchema(const std::string& table) {
    return dao::DatabaseAccess::connection(*this).tableSchema(table);
}

void CDaoDatabase::ReadTables(const std::vector<DaoTableRead>& tables,
                              const std::function<void(const std::vector<long long>& rows)>& counted,
                              const std::function<bool(std::size_t table, const std::vector<DaoValue>& row)>& visit) {
    dao::DatabaseAccess::connection(*this).readTables(tables, counted, visit);
}

void CDaoDatabase::BeginLoad() { dao::DatabaseAccess::connection(*this).beginLoad(); }

void CDaoDatabase::ExecuteInLoad(const std::string& sql) { dao::DatabaseAccess::connection(*this).executeInLoad(sql); }

long long CDaoDatabase::ClearTable(const std::string& table) {
    return dao::DatabaseAccess::connection(*this).clearTable(table);
}

void CDaoDatabase::AppendRows(const std::string& table, const std::vector<std::string>& columns,
                              const std::vector<std::vector<DaoValue>>& rows) {
    dao::DatabaseAccess::connection(*this).appendRows(table, columns, rows);
}

void CDaoDatabase::CommitLoad() {
    // A new database moved into place is closed with its load.
    if (dao::DatabaseAccess::connection(*this).commitLoad()) Close();
}

void CDaoDatabase::RollbackLoad() {
    if (m_connection) m_connection->rollbackLoad();
}

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CDaoDatabase::Close() {
    if (!m_connection) return;
    m_connection->rollbackLoad();
    // A transaction not committed is undone, whatever else is committed.
    m_connection->rollbackTransaction();
    std::exception_ptr failure;
    // A commit that meets a lock of another process waits the busy timeout;
    // Close tries again only within two busy timeouts of the first commit of
    // these rows that met it (or of Close itself), so that a failing run and
    // the closing after it do not wait for the same lock over and over.
    const std::int64_t since = m_busySinceMs >= 0 ? m_busySinceMs : nowMs();
    m_busySinceMs = -1;
    const std::int64_t retryUntil = since + 2 * static_cast<std::int64_t>(std::max(m_busyTimeoutMs, 0));
    for (;;) {
        try {
            m_connection->commitPending();
            break;
        } catch (const CDaoException& error) {
            const auto& info = *error.m_pErrorInfo;
            const bool pending = m_connection->pendingWriteCount() > 0;
            // A reader of another process keeps the group from committing;
            // it stays pending, and the reader may be done soon.
            if (pending && info.m_lErrorCode == DAO_ERR_BUSY && nowMs() < retryUntil) continue;
            // Updates still pending are lost with the connection; otherwise
            // the failure says already what became of them.
            failure = pending ? std::make_exception_ptr(CDaoException(
                                    info.m_lErrorCode, info.m_strSource,
                                    info.m_strDescription + L"; the database was closed and those updates are lost"))
                              : std::current_exception();
            break;
        }
    }
    // The sets go before the connection: their statements belong to it.
    for (CDaoRecordset* set : std::exchange(m_openSets, {})) set->detachFromDatabase();
    m_committedBeforeClose = m_connection->committedWriteCount();
    m_connection.reset();
    if (failure) std::rethrow_exception(failure);
}

namespace {

void refuseInTransaction(dao::Connection& connection, const char* operation) {
    if (connection.transactionOpen())
        dao::fail(DAO_ERR_UNSUPPORTED, dao::LAYER_SOURCE,
                  std::string(operation) + " while a transaction is open; commit it or roll it back first");
}

}  // namespace

void CDaoDatabase::Execute(const std::string& sql) {
    dao::Connection& connection = dao::DatabaseAccess::connection(*this);
    refuseInTransaction(connection, "A script cannot run");
    connection.execute(sql);
}

void CDaoDatabase::BackupTo(const std::string& path) {
    dao::Connection& connection = dao::DatabaseAccess::connection(*this);
    refuseInTransaction(connection, "A backup cannot be written");
    connection.backupTo(path);
}

void CDaoDatabase::BeginTrans() {
    dao::Connection& connection = dao::DatabaseAccess::connection(*this);
    try {
        connection.beginTransaction();
        m_busySinceMs = -1;
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode == DAO_ERR_BUSY && connection.pendingWriteCount() > 0)
            dao::DatabaseAccess::noteBusyCommit(*this);
        throw;
    }
}

void CDaoDatabase::CommitTrans() { dao::DatabaseAccess::connection(*this).commitTransaction(); }

void CDaoDatabase::Rollback() {
    if (m_connection) m_connection->rollbackTransaction();
}

bool CDaoDatabase::InTransaction() const { return m_connection && m_connection->transactionOpen(); }

void CDaoDatabase::CommitPending() {
    if (!m_connection) return;
    try {
        m_connection->commitPending();
        m_busySinceMs = -1;
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode == DAO_ERR_BUSY) dao::DatabaseAccess::noteBusyCommit(*this);
        throw;
    }
}

// The first busy commit of the pending rows counts; a success ends it.
void dao::DatabaseAccess::noteBusyCommit(CDaoDatabase& db) {
    if (db.m_busySinceMs < 0) db.m_busySinceMs = nowMs();
}

void dao::DatabaseAccess::commitForSet(CDaoDatabase& db) {
    if (db.m_busySinceMs >= 0 && db.PendingWriteCount() > 0 && nowMs() - db.m_busySinceMs < db.m_busyTimeoutMs) return;
    db.CommitPending();
}

std::size_t CDaoDatabase::CommittedWriteCount() const {
    return m_connection ? m_connection->committedWriteCount() : m_committedBeforeClose;
}

void CDaoDatabase::LockForRun() { dao::DatabaseAccess::connection(*this).lockForRun(m_busyTimeoutMs); }

void CDaoDatabase::LockForRun(const std::string& projectTable) {
    dao::DatabaseAccess::connection(*this).lockProjectForRun(m_busyTimeoutMs, projectTable);
}

void CDaoDatabase::UnlockRun() {
    if (m_connection) m_connection->unlockRun();
}

std::size_t CDaoDatabase::PendingWriteCount() const { return m_connection ? m_connection->pendingWriteCount() : 0; }

bool CDaoDatabase::IsReadOnly() const { return m_connection && m_connection->isReadOnly(); }

std::string CDaoDatabase::ReadOnlyReason() const { return m_connection ? m_connection->readOnlyReason() : ""; }

std::size_t CDaoDatabase::OpenRecordsetCount() const { return m_openSets.size(); }

dao::Connection& dao::DatabaseAccess::connection(CDaoDatabase& db) {
    if (!db.m_connection) dao::fail(DAO_ERR_NOT_OPEN, dao::LAYER_SOURCE, "The database " + db.m_name + " is not open");
    return *db.m_connection;
}

void dao::DatabaseAccess::attach(CDaoDatabase& db, CDaoRecordset* set) {
    if (std::find(db.m_openSets.begin(), db.m_openSets.end(), set) == db.m_openSets.end()) db.m_openSets.push_back(set);
}

void dao::DatabaseAccess::detach(CDaoDatabase& db, CDaoRecordset* set) { std::erase(db.m_openSets, set); }

}  // namespace tavrolin
