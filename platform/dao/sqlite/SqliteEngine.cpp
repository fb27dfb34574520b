// Opening a SQLite database for the record-set layer: a file, a private
// copy of one in memory, or a new file written under a name of its own.
#include "platform/dao/sqlite/SqliteEngine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteFiles.h"
#include "platform/dao/sqlite/SqliteHandles.h"

namespace tavrolin::dao::sqlite {

namespace {

// Reads the schema, so that a file that is not a database fails at once.
void checkIsDatabase(sqlite3* db, std::string_view doing) {
    Stmt stmt = prepare(db, "SELECT count(*) FROM sqlite_master", doing);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) raise(db, rc, doing);
}

}  // namespace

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

std::unique_ptr<Connection> openNew(const std::string& path, const DaoOpenOptions& options,
                                    const std::string& permissionsOf) {
    const std::string doing = "create " + path;
    struct stat st {};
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
