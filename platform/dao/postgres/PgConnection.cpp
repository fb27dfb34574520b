// PostgreSQL connections: opening, scripts, backups into a new schema, the
// run lock and the commits of the write group.
//
// One database may hold several projects, one schema each, and rights are
// granted table by table: the table that the opener names as the project's
// (DaoOpenOptions::projectTable, or the table given to LockForRun), as the
// search path finds it, says whose run lock a run takes, which schema a
// backup copies and whether the role may write. It goes into SQL only as a
// bound parameter. Without one, the database as a whole is the project.
//
// - The run lock is a session-level advisory lock of the writing session
//   (pg_advisory_lock), keyed by the oid of the project's table, so it is
//   per project: two runs on the same tables serialise, while projects in
//   two schemas of one database run at once. One that waits past the
//   timeout refuses with DAO_ERR_BUSY, naming the project's schema and the
//   session that holds the lock. It keeps no read transaction open: each
//   cursor has its own snapshot. unlockRun while a statement is on its way
//   (or after a failure) releases it at the next commit, or with the
//   connection.
// - Rights: the connection cannot write for a role that may update no
//   column of the project's table (has_any_column_privilege), on a standby,
//   and when transactions are read only; readOnlyReason says which, so that
//   a host refuses the run before anything is read or written.
// - backupTo(NAME) creates schema NAME and copies every ordinary table of
//   the project's schema into it (LIKE ... INCLUDING ALL, then the rows) in
//   one REPEATABLE READ transaction; an existing schema is refused with
//   DAO_ERR_EXISTS, in the words of an existing backup file, and a name
//   longer than the server keeps (max_identifier_length, 63 bytes) with
//   DAO_ERR_UNSUPPORTED, before anything is written. On a dry run's
//   connection the backup is made and kept by a session of its own, from
//   the database as committed.
// - execute runs the script on the writing session, outside the group (in
//   a dry run, inside its transaction).
#include "platform/dao/postgres/PgConnection.h"

#include "platform/dao/postgres/PgCursor.h"
#include "platform/dao/postgres/PgModule.h"
#include "platform/dao/postgres/PostgresEngine.h"

namespace tavrolin::dao::postgres {

namespace {

// The run lock is an advisory lock of the session that writes, whose key
// holds this number in its high half and the oid of the project's table (as
// the search path finds it; 0 when there is none, or none was named) in its
// low half. Advisory locks belong to one database, and an oid names one table
// there: two projects in two schemas of one database have two locks, and only
// runs on the same tables wait for each other.
constexpr const char* RUN_LOCK_SPACE = "1734701938";

// The parameter that to_regclass($n) reads the project's table from: its
// quoted name, or NULL (no table, so no oid) when none was named.
std::optional<std::string> regclassName(const std::string& table) {
    if (table.empty()) return std::nullopt;
    return quoted(table);
}

}  // namespace

PgConnection::PgConnection(std::string name, Session writer, std::string readOnly, bool dryRun,
                           std::string projectTable, int runsAtOnce)
    : m_name(std::move(name)),
      m_writer(std::move(writer)),
      m_group(m_writer, dryRun, [this] { return connectWriter(); }, runsAtOnce),
      m_readOnly(std::move(readOnly)),
      m_dryRun(dryRun),
      m_projectTable(std::move(projectTable)) {
    m_group.renamed = [this](const void* owner, RowId before, RowId after, std::uint64_t tag) {
        for (PgCursor* cursor : m_cursors) {
            if (cursor == owner) cursor->renamed(before, after, tag);
        }
    };
}

// Closing the session ends what is not committed: the server rolls it back.
PgConnection::~PgConnection() = default;

void PgConnection::detach(PgCursor* cursor) {
    m_cursors.erase(cursor);
    m_group.forget(cursor);
}

void PgConnection::readFailed(const Failure& failure, const std::string& doing) {
    const std::size_t pending = m_group.pending();
    if (failure.sqlstate != CONNECTION_FAILURE || pending == 0) raise(failure, doing);
    // The answers on their way, if any, tell first whether the writing
    // sessions went too (and throw, saying what was lost).
    m_group.settle();
    const std::size_t lost = m_group.loseDeadSessions();
    const std::size_t kept = m_group.pending();
    const std::string keeping =
        "the " + std::to_string(kept) + " updates since the last commit are kept and will be committed";
    if (lost == 0) raise(failure, doing, keeping);
    raise(failure, doing,
          "the connection is lost, and with it the " + std::to_string(lost) +
              " updates since the last commit (the server rolled them back)" +
              (kept == 0 ? std::string() : "; " + keeping));
}

Session PgConnection::connectWriter() const {
    Session session = Session::connect(m_name, m_writer.lockTimeoutMs());
    // As the first writing session: a group stays open while the run works.
    session.exec("SET extra_float_digits = 3; SET idle_in_transaction_session_timeout = 0",
                 "open " + displayName(m_name));
    return session;
}

std::unique_ptr<Cursor> PgConnection::openCursor(const TableLayout& layout) {
    return std::make_unique<PgCursor>(*this, layout);
}

void PgConnection::commitPending() {
    m_group.commit();
    if (m_group.pending() == 0) m_retired.clear();
    releaseOwedLock();
}

void PgConnection::execute(const std::string& script) {
    commitPending();
    m_group.settle();
    // A dry run keeps everything, scripts too, in the transaction it rolls back.
    if (m_dryRun) {
        m_group.begin();
        m_group.exec(script, {}, "run a script");
        return;
    }
    m_writer.exec(script, "run a script");
}

void PgConnection::backupTo(const std::string& schema) {
    const std::string doing = "back up to schema " + schema;
    m_group.settle();
    // The server would cut a longer name, and the backup would not be where
    // it was asked for: refused before anything is written.
    Result limit = m_writer.exec("SELECT current_setting('max_identifier_length')::int", doing);
    const std::size_t longest = std::stoul(PQgetvalue(limit.get(), 0, 0));
    if (schema.size() > longest)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE,
             "Failure during '" + doing + "': the name is " + std::to_string(schema.size()) +
                 " bytes long, and PostgreSQL keeps only the first " + std::to_string(longest) +
                 " of a name; choose a shorter one");
    commitPending();
    m_group.settle();
    // A dry run's transaction is rolled back: its backup is made, and kept,
    // by a session of its own, from the database as committed.
    std::optional<Session> own;
    if (m_dryRun) own.emplace(Session::connect(m_name, m_writer.lockTimeoutMs()));
    Session& session = own ? *own : m_writer;
    session.exec("BEGIN ISOLATION LEVEL REPEATABLE READ", doing);
    const auto failed = [&](const Failure& failure) {
        session.tryExec("ROLLBACK", {});
        // In the words of a backup file that exists.
        if (failure.sqlstate == "42P06")
            fail(DAO_ERR_EXISTS, LAYER_SOURCE,
                 "Failure during '" + doing + "': the schema exists already; choose a new name or remove it");
        raise(failure, doing);
    };
    if (auto failure = session.tryExec("CREATE SCHEMA " + quoted(schema), {})) failed(*failure);
    // Every ordinary table of the schema that holds the project's tables (the
    // first of the search path when it has none).
    Result tables;
    if (auto failure = session.tryExec(
            "SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE c.relkind = 'r' AND n.nspname = coalesce((SELECT n2.nspname FROM pg_class c2 JOIN pg_namespace "
            "n2 ON n2.oid = c2.relnamespace WHERE c2.oid = to_regclass($1::text)), current_schema()) "
            "ORDER BY c.relname",
            {regclassName(m_projectTable)}, &tables))
        failed(*failure);
    for (int r = 0; r < PQntuples(tables.get()); ++r) {
        const std::string from = quoted(PQgetvalue(tables.get(), r, 0)) + "." + quoted(PQgetvalue(tables.get(), r, 1));
        const std::string to = quoted(schema) + "." + quoted(PQgetvalue(tables.get(), r, 1));
        const std::string sql = "CREATE TABLE " + to + " (LIKE " + from + " INCLUDING ALL); INSERT INTO " + to +
                                " OVERRIDING SYSTEM VALUE SELECT * FROM ONLY " + from;
        if (auto failure = session.tryExec(sql, {})) failed(*failure);
    }
    if (auto failure = session.tryExec("COMMIT", {})) failed(*failure);
}

void PgConnection::lockProjectForRun(int timeoutMs, const std::string& projectTable) {
    if (m_runLocked) return;
    if (!m_owedLockKeys.empty() && projectTable == m_runLockTable) {
        // Still held from the last run of the same project: the release
        // had to wait.
        m_owedLockKeys.pop_back();
        m_runLocked = true;
        return;
    }
    m_group.settle();
    const std::string doing = "take the run lock";
    Result key = m_writer.exec(
        "SELECT ($1::bigint << 32) | coalesce(c.oid::bigint, 0), coalesce(n.nspname, '') "
        "FROM (SELECT to_regclass($2::text) AS t) AS r LEFT JOIN pg_class c ON c.oid = r.t "
        "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace",
        {RUN_LOCK_SPACE, regclassName(projectTable)}, doing);
    m_runLockKey = PQgetvalue(key.get(), 0, 0);
    const std::string schema = PQgetvalue(key.get(), 0, 1);
    Result previous = m_writer.exec("SELECT current_setting('lock_timeout')", doing);
    const std::string before = PQgetvalue(previous.get(), 0, 0);
    m_writer.exec("SELECT set_config('lock_timeout', $1, false)", {std::to_string(timeoutMs > 0 ? timeoutMs : 1)}, doing);
    std::optional<Failure> failure;
    if (m_group.open()) {
        try {
            m_group.exec("SELECT pg_advisory_lock($1::bigint)", {m_runLockKey}, doing);
        } catch (const CDaoException&) {
            m_writer.tryExec("SELECT set_config('lock_timeout', $1, false)", {before});
            throw;
        }
    } else {
        failure = m_writer.tryExec("SELECT pg_advisory_lock($1::bigint)", {m_runLockKey});
    }
    m_writer.tryExec("SELECT set_config('lock_timeout', $1, false)", {before});
    if (failure) {
        if (failure->sqlstate == LOCK_NOT_AVAILABLE) {
            // The session whose run holds it, as the server's lock table tells.
            Result holder;
            std::string by;
            if (!m_writer.tryExec("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                                  "database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                                  "classid::bigint = $1::bigint >> 32 AND objid::bigint = $1::bigint & 4294967295 "
                                  "AND objsubid = 1",
                                  {m_runLockKey}, &holder) &&
                PQntuples(holder.get()) > 0)
                by = ", by session " + std::string(PQgetvalue(holder.get(), 0, 0));
            fail(DAO_ERR_BUSY, ENGINE,
                 "Another conversion run holds the project " + displayName(m_name) +
                     (schema.empty() ? std::string() : " (its tables in schema \"" + schema + "\"" + by + ")") +
                     "; retry when it is done (waited " + std::to_string(timeoutMs) + " ms for its run lock)");
        }
        raise(*failure, doing);
    }
    m_runLocked = true;
    m_runLockTable = projectTable;
}

void PgConnection::unlockRun() {
    if (!m_runLocked) return;
    m_runLocked = false;
    m_owedLockKeys.push_back(m_runLockKey);
    releaseOwedLock();
}

void PgConnection::releaseOwedLock() {
    // The session takes nothing while a statement is on its way or after a
    // failure aborted its transaction: the release waits for the next commit
    // (or goes with the connection).
    if (m_owedLockKeys.empty() || m_group.busy() || m_writer.inFailedTransaction() || !m_writer.alive()) return;
    for (const std::string& key : m_owedLockKeys) m_writer.tryExec("SELECT pg_advisory_unlock($1::bigint)", {key});
    m_owedLockKeys.clear();
}

// ---------------------------------------------------------------------------

namespace {

std::unique_ptr<Connection> connect(const std::string& name, const DaoOpenOptions& options, bool dryRun) {
    Session writer = Session::connect(name, options.busyTimeoutMs);
    const std::string doing = "open " + displayName(name);
    // A group stays open while the run works between its statements.
    writer.exec("SET extra_float_digits = 3; SET idle_in_transaction_session_timeout = 0", doing);
    if (options.readOnly) writer.exec("SET default_transaction_read_only = on", doing);
    // A role that may not update the project's table cannot run on it,
    // which is known before anything is read, as a write-protected file.
    Result state = writer.exec(
        "SELECT pg_is_in_recovery(), current_setting('default_transaction_read_only')::bool, "
        "c.oid IS NOT NULL AND NOT has_any_column_privilege(c.oid, 'UPDATE'), current_user, n.nspname "
        "FROM (SELECT to_regclass($1::text) AS t) AS r LEFT JOIN pg_class c ON c.oid = r.t "
        "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace",
        {regclassName(options.projectTable)}, doing);
    const auto yes = [&](int column) { return std::string_view(PQgetvalue(state.get(), 0, column)) == "t"; };
    std::string readOnly;
    if (yes(0))
        readOnly = "the server is a standby, in recovery";
    else if (yes(1))
        readOnly = options.readOnly ? "it was opened read-only"
                                    : "its transactions are read-only (default_transaction_read_only)";
    else if (yes(2))
        readOnly = std::string("the role \"") + PQgetvalue(state.get(), 0, 3) + "\" may not update " +
                   quoted(PQgetvalue(state.get(), 0, 4)) + "." + quoted(options.projectTable) +
                   " (it lacks the UPDATE right)";
    return std::make_unique<PgConnection>(name, std::move(writer), std::move(readOnly), dryRun,
                                          options.projectTable, options.runsAtOnce);
}

}  // namespace

std::unique_ptr<Connection> openServer(const std::string& name, const DaoOpenOptions& options) {
    return connect(name, options, false);
}

std::unique_ptr<Connection> openServerCopy(const std::string& name, const DaoOpenOptions& options) {
    return connect(name, options, true);
}

}  // namespace tavrolin::dao::postgres

extern "C" const tavrolin::dao::postgres::EngineEntry* tavrolin_postgres_engine() {
    static const tavrolin::dao::postgres::EngineEntry entry{tavrolin::dao::postgres::ENGINE_ENTRY_VERSION,
                                                            tavrolin::dao::postgres::openServer,
                                                            tavrolin::dao::postgres::openServerCopy};
    return &entry;
}
