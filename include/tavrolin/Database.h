// Databases as the host opens them, and the exception of the record-set layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrolin/String.h"

namespace tavrolin {

namespace dao {
class Connection;      // an engine's open connection (internal)
struct DatabaseAccess; // what the record-set layer does with a database (internal)
}
class CDaoRecordset;

// What went wrong, as the engine or the record-set layer tells it.
struct CDaoErrorInfo {
    // The engine's own code (SQLite's extended result code, a PostgreSQL
    // SQLSTATE folded to an integer) or one of the layer's codes below.
    long m_lErrorCode = 0;
    CString m_strSource;       // "SQLite", "PostgreSQL" or "Record set"
    CString m_strDescription;  // the engine's message, with what was being done
    CString m_strHelpFile;     // empty: there are no help files
};

// Codes of failures that the record-set layer finds itself.
constexpr long DAO_ERR_NOT_OPEN = 3420;        // operation on a closed set or database
constexpr long DAO_ERR_NO_CURRENT_ROW = 3021;  // no current record
constexpr long DAO_ERR_UNSUPPORTED = 3001;     // a filter, criteria or source the layer does not take
constexpr long DAO_ERR_DATA_MISMATCH = 3464;   // a stored value does not fit its binding
constexpr long DAO_ERR_BUSY = 3260;            // the database stayed locked by another process
constexpr long DAO_ERR_EXISTS = 3204;          // a file that must not be overwritten exists
constexpr long DAO_ERR_NO_EDIT = 3020;         // Update without Edit
constexpr long DAO_ERR_WRITE_CONFLICT = 3197;  // the row changed elsewhere since it was read

// Thrown by value and caught by reference. Copies share one error record.
class CDaoException : public std::runtime_error {
public:
    CDaoException(long code, CString source, CString description);

    std::shared_ptr<const CDaoErrorInfo> m_pErrorInfo;
};

// How a database is opened.
struct DaoOpenOptions {
    bool readOnly = false;
    // Create the file when it does not exist (a new project).
    bool create = false;
    // How long to wait for a database that another process holds locked,
    // before failing with DAO_ERR_BUSY.
    int busyTimeoutMs = 5000;
};

// An open connection to one database. The host owns it; record sets are only
// opened on it. Closing (or destroying) it closes every record set still open
// on it, so a set never outlives the connection it reads.
class CDaoDatabase {
public:
    CDaoDatabase();
    ~CDaoDatabase();
    CDaoDatabase(const CDaoDatabase&) = delete;
    CDaoDatabase& operator=(const CDaoDatabase&) = delete;

    // Opens the SQLite file at `path`. Throws CDaoException; a file that is not
    // a database fails here, not at the first read.
    void Open(const std::string& path, const DaoOpenOptions& options = {});
    // Opens a private in-memory copy of the SQLite file at `path`, taken
    // consistently; the file itself is only read. Of the options only the
    // busy timeout counts: how long the copy waits for a writer's lock.
    void OpenCopyOf(const std::string& path);
    void OpenCopyOf(const std::string& path, const DaoOpenOptions& options);
    // For a program that has the process to itself (the tavrolin command),
    // called before any database is opened: switches off what only a process
    // sharing the engines with others needs, such as SQLite's count of its
    // memory in use, which takes a process-wide lock on every allocation.
    // Called later, or in a process where the engine is already in use, it
    // changes nothing. A host that shares the process should not call it.
    static void SetUpOwnProcess();
    bool IsOpen() const;
    // Commits what record sets have written, closes every set still open on
    // this database and the connection. Does nothing when not open. A commit
    // that meets another process's lock is tried again within two busy
    // timeouts of the first commit of those updates that met it (or of Close),
    // before the updates are given up (and the failure says they are lost).
    void Close();
    // The path or address the database was opened from.
    const std::string& GetName() const { return m_name; }

    // Runs a script of SQL statements written by this system (a schema). Never
    // pass it text that came from outside.
    void Execute(const std::string& sql);
    // Writes a consistent copy of the whole database to a new file at `path`;
    // refuses (DAO_ERR_EXISTS) when something is there already.
    void BackupTo(const std::string& path);
    // Commits the writes that record sets have grouped so far.
    void CommitPending();

    // A transaction of the database's own, for the whole-row writes of
    // record sets (CDaoRecordset::AddRow and DeleteRows) and the reads that
    // decide them (CDaoRecordset::ReadRows): CommitTrans commits all they did
    // together; Rollback, Close, the database's destruction and a failed
    // statement undo all of it. BeginTrans commits what record sets have
    // grouped first. Until it ends, no other program changes a table it
    // touched (on SQLite none writes the file; a writer waits up to the busy
    // timeout, and so does BeginTrans for one). One at a time; while it is
    // open, Update, Execute and BackupTo are refused (DAO_ERR_UNSUPPORTED).
    // On PostgreSQL a dry run's copy (OpenCopyOf) takes none.
    void BeginTrans();
    void CommitTrans();
    // Does nothing when no transaction is open. Never throws.
    void Rollback();
    bool InTransaction() const;

    // Updates written in the open group and not yet committed; 0 when not open.
    std::size_t PendingWriteCount() const;
    // Updates committed to the database since Open: exact after rollbacks,
    // writes again and lost groups. Kept after Close, until the next Open.
    std::size_t CommittedWriteCount() const;

    // Takes the project's run lock for a conversion run, waiting up to the
    // busy timeout; DAO_ERR_BUSY when another conversion run (of any process)
    // holds it. While held, the connection reads in one transaction between
    // its commits. UnlockRun releases it, leaving what is pending to the next
    // commit; Close releases it too.
    void LockForRun();
    void UnlockRun();
    // The connection cannot write (opened read-only, or the file is write-protected); false when not open.
    bool IsReadOnly() const;
    // Record sets currently open on this database.
    std::size_t OpenRecordsetCount() const;

private:
    friend struct dao::DatabaseAccess;

    std::unique_ptr<dao::Connection> m_connection;
    std::vector<CDaoRecordset*> m_openSets;
    std::string m_name;
    int m_busyTimeoutMs = DaoOpenOptions{}.busyTimeoutMs;
    std::int64_t m_busySinceMs = -1;  // steady-clock time of the last busy commit
    std::size_t m_committedBeforeClose = 0;
};

}  // namespace tavrolin
