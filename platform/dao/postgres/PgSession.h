// One libpq session: the owned connection handle, results, and the engine's
// one error path. Only the engine's own files include this header.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/SqlNames.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::postgres {

constexpr const char* ENGINE = "PostgreSQL";

struct FinishConn {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// A failed call: the SQLSTATE and libpq's message, taken at once.
struct Failure {
    std::string sqlstate;  // five characters; "08006" when the connection was lost
    std::string message;   // libpq's message, one line, without a trailing newline
    std::string context;   // where the server was ("while updating tuple (0,7) in relation ..."), or ""
};

// The SQLSTATE folded to the integer that CDaoErrorInfo carries: the five
// characters read as a base-36 number ("55P03" -> 8637699).
long foldSqlstate(std::string_view sqlstate);

// The one error path: "Failure during '<doing>': <message> (SQLSTATE xxxxx)",
// plus `consequence` when the failure did something to earlier work. A lock
// held past lock_timeout and a deadlock are DAO_ERR_BUSY, as on SQLite.
[[noreturn]] void raise(const Failure& failure, std::string_view doing, std::string_view consequence = {});

// SQLSTATEs the engine looks for.
constexpr std::string_view CONNECTION_FAILURE = "08006";
constexpr std::string_view LOCK_NOT_AVAILABLE = "55P03";

class Session {
public:
    // Connects as `name` (a URI) with the engine's defaults around it, and
    // gives the session a lock_timeout of `lockTimeoutMs` (at least 1 ms)
    // unless the user set one (PGOPTIONS, the URI's options): no statement of
    // any session waits for another session's lock for longer. Throws
    // CDaoException with libpq's message; the URI itself is never in it.
    static Session connect(const std::string& name, int lockTimeoutMs);

    Session(Session&&) = default;
    Session& operator=(Session&&) = default;

    PGconn* handle() const { return m_conn.get(); }
    bool alive() const { return m_conn && PQstatus(m_conn.get()) == CONNECTION_OK; }

    // Runs `sql` (no parameters); throws on failure.
    Result exec(const std::string& sql, std::string_view doing);
    // Runs `sql` with text parameters (nullopt is NULL); throws on failure.
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params, std::string_view doing);
    // As exec, but a failure is returned rather than thrown. With
    // `binaryResult` the rows come in their binary forms.
    std::optional<Failure> tryExec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                                   Result* result = nullptr, bool binaryResult = false);

    // Runs `sql`, a COPY ... FROM STDIN, sending `data` (rows in COPY's text
    // form) as its input; the rows copied. Throws on failure.
    long long copyIn(const std::string& sql, const std::string& data, std::string_view doing);

    // The failure of `result` (or of the connection, when there is no result).
    Failure failureOf(const PGresult* result) const;
    bool inFailedTransaction() const;

    // For a statement of this session that waited past lock_timeout (55P03)
    // on table `table`: who holds what it waited for, as the server's lock
    // table tells it, asked through a session of its own ("; session 4242
    // holds \"Items\" (AccessExclusiveLock)"); "" when the server
    // tells nothing. `writing`: the statement wrote the table.
    std::string lockHolders(const Failure& failure, const std::string& table, bool writing) const;

    const std::string& name() const { return m_name; }
    int lockTimeoutMs() const { return m_lockTimeoutMs; }

private:
    Session(PGconn* conn, std::string name, int lockTimeoutMs)
        : m_conn(conn), m_name(std::move(name)), m_lockTimeoutMs(lockTimeoutMs) {}
    std::unique_ptr<PGconn, FinishConn> m_conn;
    std::string m_name;  // the URI, password and all: to connect again, never shown
    int m_lockTimeoutMs = 1;
};

}  // namespace tavrolin::dao::postgres
