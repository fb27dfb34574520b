// The SQLite engine's connections: opening a file or a copy of one, scripts,
// backups, the run lock and the transactions a run reads in.
#include "platform/dao/sqlite/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteApplyBatch.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteEngine.h"
#include "platform/dao/sqlite/SqliteFiles.h"
#include "platform/dao/sqlite/SqliteUnfitFunction.h"

namespace tavrolin::dao::sqlite {

namespace {

// Reads the schema, so that a file that is not a database fails at once.
void checkIsDatabase(sqlite3* db, std::string_view doing) {
    Stmt stmt = prepare(db, "SELECT count(*) FROM sqlite_master", doing);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) raise(db, rc, doing);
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
    m_group.reset();
    m_read.reset();
    m_load.reset();
    m_appends.clear();
    m_transaction.reset();
    m_shapes.clear();
    m_applyStmts.clear();
    m_dataVersionStmt.reset();
    m_schemaStmt.reset();
    m_db.reset();
    if (m_runLock >= 0) ::close(m_runLock);
    // A new database whose load did not commit leaves nothing behind.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        ::unlink((m_temporary + "-journal").c_str());
    }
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
    if (!m_dataVersionStmt) m_dataVersionStmt = prepare(m_db.get(), "PRAGMA data_version", "read the data version");
    sqlite3_stmt* stmt = m_dataVersionStmt.get();
    ResetOnExit reset(stmt);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) raise(m_db.get(), rc, "read the data version");
    const std::int64_t version = sqlite3_column_int64(stmt, 0);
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
    return std::make_unique<SqliteConnection>(std::move(db), path);
}

void setUpOwnProcess() {
    // Fails harmlessly (SQLITE_MISUSE) once SQLite has been initialised.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

std::unique_ptr<Connection> openCopyOf(const std::string& path, int busyTimeoutMs) {
    const std::string doing = "copy " + path;
    Db file = openHandle(path, SQLITE_OPEN_READONLY, doing);
    sqlite3_busy_timeout(file.get(), busyTimeoutMs > 0 ? busyTimeoutMs : 0);
    checkIsDatabase(file.get(), doing);
    Db memory = openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, doing);
    copyDatabase(file.get(), memory.get(), doing);
    return std::make_unique<SqliteConnection>(std::move(memory), path);
}

}  // namespace tavrolin::dao::sqlite
