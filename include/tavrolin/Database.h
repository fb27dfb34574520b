// Databases as the host opens them, and the exception of the record-set layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The table (a bare name) that stands for the project the database is
    // opened for, on an engine whose databases may hold several projects
    // and grant rights table by table (DaoEngine::Locks::Server): a role that
    // may update none of its columns cannot write, a backup copies the
    // schema that holds it, and the run lock is that table's. Empty: the
    // database as a whole (the run lock of the database, a backup of the
    // first schema of the search path). A file's engine takes no table.
    std::string projectTable{};
    // How many runs write to the same server at once, this one included: an
    // engine that writes a run through several sessions of its own shares
    // them out among the runs, so that they do not crowd the server's
    // processors. A file's engine writes through one connection whatever it is.
    int runsAtOnce = 1;
};

// What an engine is, as the name of a database chooses it
// (CDaoDatabase::EngineOf): what a host needs to check a name before it is
// opened and to word its advice.
struct DaoEngine {
    // A database is a file of its own, or lives on a server reached by an
    // address (whose password never shows, see CDaoDatabase::DisplayName).
    enum class Storage { File, Server };
    // How a database is copied whole. ToNewFile: BackupTo and OpenNew write a
    // new file beside the name asked for and move it into place whole, never
    // over anything. WithinServer: BackupTo makes a new schema of the same
    // database, and OpenNew opens a database that exists, for a load.
    enum class Copies { ToNewFile, WithinServer };
    // How it locks. File: the engine locks the whole file, and the run lock
    // is an advisory lock of the file. Server: the server locks rows and
    // tables (a wait ends at lock_timeout), and the run lock is the
    // server's advisory lock of the project's table
    // (DaoOpenOptions::projectTable).
    enum class Locks { File, Server };

    const char* name;  // the source its failures carry: "SQLite", "PostgreSQL"
    Storage storage;
    Copies copies;
    Locks locks;
};

// A stored value as the engine holds it, type and all: what whole-table reads
// give and loads write (CDaoDatabase::ReadTables, AppendRows).
struct DaoValue {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    std::int64_t integer = 0;  // Integer
    double real = 0.0;         // Real
    // Text and Blob: the bytes as stored. (For a column that the layer's own
    // walks read as text, numbers carry the engine's text form here too.)
    std::string bytes{};
};

// One table to read whole (CDaoDatabase::ReadTables).
struct DaoTableRead {
    std::string table{};                 // the bare name
    std::vector<std::string> columns{};  // bare names, in the order each row gives them
    // PostgreSQL, whose physical order changes with every rewrite: the rows by
    // this column (NULLs last), rows of one value in their physical order.
    // SQLite gives rowid order and takes no column.
    std::string orderColumn{};
    // PostgreSQL: the schema that holds the table; empty: the one that the
    // search path finds. SQLite takes none.
    std::string schema{};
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
    // The name of a database on a server, as the engine that claims it says
    // (EngineOf(name).storage): on PostgreSQL a connection URI, which begins
    // with "postgresql://" or "postgres://" in any letter case. Any other
    // name is a SQLite file.
    static bool IsServerName(const std::string& name);
    // The engine that opens the database `name`; every name has one.
    static const DaoEngine& EngineOf(const std::string& name);
    // `name` fit to be shown: a URI without its password (neither
    // "user:password@" nor a password parameter); a file name as it is.
    static std::string DisplayName(const std::string& name);
    // `text` with the database name `name` shown as DisplayName shows it, and
    // every form of a URI's password (as written, decoded, as the client
    // library reads it) hidden: for messages that may quote the name.
    static std::string HidePasswords(std::string text, const std::string& name);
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
    // The same for the project that `projectTable` stands for, whatever the
    // database was opened with (see DaoOpenOptions::projectTable): for a run
    // on a database that a host opened.
    void LockForRun(const std::string& projectTable);
    void UnlockRun();
    // The connection cannot write (opened read-only, or the file is
    // write-protected; on a server also a role without the UPDATE right on
    // the project's table, a standby or read-only transactions); false when
    // not open.
    bool IsReadOnly() const;
    // Why it cannot write, in words that finish "... cannot be written: ";
    // "" when it can or is not open.
    std::string ReadOnlyReason() const;

    // Whole tables, read and written exactly, for copying tables from one
    // database (and engine) to another.
    //
    // The columns of `table` (bare names, in the table's order); none when
    // the database has no such table or view. `schema` as in DaoTableRead.
    std::vector<std::string> GetTableColumns(const std::string& table, const std::string& schema = {});
    // PostgreSQL: the schema that holds `table` as the search path finds it
    // (empty when none does). SQLite, which has no schemas: empty.
    std::string GetTableSchema(const std::string& table);
    // Reads the tables whole from one snapshot, one after the other: first
    // `counted` with the number of rows of each, then `visit` with each row
    // (the table's index in `tables` and its values, in the order of its
    // columns) until it answers false. Values keep their engine's type and
    // bits. A missing table or column fails before `counted` is called. On
    // PostgreSQL the rows are read through a session of their own, and so
    // as committed.
    void ReadTables(const std::vector<DaoTableRead>& tables,
                    const std::function<void(const std::vector<long long>& rows)>& counted,
                    const std::function<bool(std::size_t table, const std::vector<DaoValue>& row)>& visit);

    // Opens a new database for a load to write whole. A SQLite file is
    // written under a name of its own in the folder of `path`
    // ("<path>.partial-XXXXXX"), refused (DAO_ERR_EXISTS) when something is
    // at `path`; CommitLoad moves it to `path`, never over anything, and a
    // database closed without that removes it. A process killed before
    // leaves at most that file, never one under `path`. A PostgreSQL
    // database must exist and opens as Open opens it. With `permissionsOf`, a
    // new file takes the permissions (within the umask) and the group of that
    // file, so that it may be read by whom that file may be read by.
    void OpenNew(const std::string& path, const DaoOpenOptions& options = {}, const std::string& permissionsOf = {});
    // A load writes in one transaction of its own, committed whole or not at
    // all. BeginLoad commits what record sets have grouped and begins it,
    // waiting up to the busy timeout for other writers; record sets do not
    // write while it is open. Not on a copy opened by OpenCopyOf
    // (DAO_ERR_UNSUPPORTED).
    void BeginLoad();
    // Runs a script of this system's own (a schema) inside the load.
    void ExecuteInLoad(const std::string& sql);
    // Removes every row of `table` inside the load; the number of rows removed.
    long long ClearTable(const std::string& table);
    // Appends `rows` to `table` inside the load, in their order, each row's
    // values to `columns` (bare names): integers, reals (bit for bit), text
    // and blobs as they are, NULL as NULL; the column's type decides what it
    // takes.
    void AppendRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<DaoValue>>& rows);
    // Commits the load. A database that OpenNew opened is then synced, moved
    // under its name (DAO_ERR_EXISTS, and nothing left, when something took
    // the name meanwhile) and closed.
    void CommitLoad();
    // Ends the load, writing nothing; Close does the same to a load still
    // open. Never throws.
    void RollbackLoad();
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
