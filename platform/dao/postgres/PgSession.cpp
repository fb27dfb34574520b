// libpq sessions: connecting, running statements and the one error path.
#include "platform/dao/postgres/PgSession.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PostgresEngine.h"

namespace tavrolin::dao::postgres {

namespace {

// How long a server may take to answer a new connection, unless the URI or
// PGCONNECT_TIMEOUT says otherwise.
constexpr const char* DEFAULT_CONNECT_TIMEOUT = "10";

// libpq's messages end in a newline and may hold several lines; a failure is
// told on one line.
std::string oneLine(const char* text) {
    std::string out = text != nullptr ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    std::string line;
    for (char c : out) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && !line.empty() && line.back() == ' ') continue;
        line += c;
    }
    return line;
}

}  // namespace

long foldSqlstate(std::string_view sqlstate) {
    long value = 0;
    for (char c : sqlstate) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        value = value * 36 + digit;
    }
    return value;
}

void raise(const Failure& failure, std::string_view doing, std::string_view consequence) {
    std::string text = "Failure during '";
    text += doing;
    text += "': ";
    text += failure.message;
    text += " (SQLSTATE " + failure.sqlstate + ")";
    if (!consequence.empty()) {
        text += "; ";
        text += consequence;
    }
    if (failure.sqlstate == LOCK_NOT_AVAILABLE || failure.sqlstate == "40P01")
        fail(DAO_ERR_BUSY, ENGINE,
             "The database is locked by another session past lock_timeout; retry when it is done. " + text);
    fail(foldSqlstate(failure.sqlstate), ENGINE, text);
}

Session Session::connect(const std::string& name, int lockTimeoutMs) {
    // Keywords before "dbname" are defaults that the URI may override; the
    // ones after it are the engine's own.
    std::vector<const char*> keys, values;
    if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
        keys.push_back("connect_timeout");
        values.push_back(DEFAULT_CONNECT_TIMEOUT);
    }
    keys.push_back("application_name");
    values.push_back("tavrolin");
    // libpq would quote parts of that password as the port or the database.
    if (hasSlashInPassword(name))
        raise({"08001", "the password of " + displayName(name) + " holds a '/', which ends a URI's host part; "
                        "write it as %2F, or give the password by PGPASSWORD or ~/.pgpass", {}},
              "connect");
    const std::string uri = connectionName(name);
    keys.push_back("dbname");
    values.push_back(uri.c_str());
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 1);
    Session session(raw, name, std::max(lockTimeoutMs, 1));
    if (raw == nullptr) fail(foldSqlstate("08001"), ENGINE, "Failure during 'connect': out of memory (SQLSTATE 08001)");
    // The server's notices (a warning as it shuts down, say) are not the
    // user's business here; libpq would print them on standard error.
    PQsetNoticeProcessor(raw, [](void*, const char*) {}, nullptr);
    if (PQstatus(raw) != CONNECTION_OK) {
        // libpq's message names the host and the user; what it quotes of a
        // URI it cannot read may be the password, which is never shown.
        std::string message = hidePasswords(oneLine(PQerrorMessage(raw)), name);
        if (message.find("percent-encoded") != std::string::npos)
            message += "; in a URI a '%' is followed by two hex digits (a '%' itself is %25)";
        raise({"08001", message, {}}, "connect");
    }
    // A lock_timeout that the user set stays.
    session.exec("SELECT CASE WHEN current_setting('lock_timeout') = '0' THEN set_config('lock_timeout', $1, false) END",
                 {std::to_string(session.m_lockTimeoutMs)}, "open " + displayName(name));
    return session;
}

std::string Session::lockHolders(const Failure& failure, const std::string& table, bool writing) const {
    if (failure.sqlstate != LOCK_NOT_AVAILABLE || table.empty()) return "";
    try {
        Session asking = connect(m_name, m_lockTimeoutMs);
        // A read waits only for ACCESS EXCLUSIVE; a write for the modes that
        // conflict with its ROW EXCLUSIVE, or for a row that another
        // transaction holds: the one whose id the row version carries.
        const char* modes = writing ? "{ShareLock,ShareRowExclusiveLock,ExclusiveLock,AccessExclusiveLock}"
                                    : "{AccessExclusiveLock}";
        Result held = asking.exec(
            "SELECT l.pid, l.mode FROM pg_locks l WHERE l.granted AND l.pid <> pg_backend_pid() AND "
            "l.locktype = 'relation' AND l.relation = to_regclass($1) AND l.mode = ANY($2::text[]) ORDER BY 1",
            {quoted(table), std::string(modes)}, "find who holds " + table);
        std::string holders;
        for (int r = 0; r < PQntuples(held.get()); ++r)
            holders += std::string(holders.empty() ? "" : ", ") + "session " + PQgetvalue(held.get(), r, 0) + " (" +
                       PQgetvalue(held.get(), r, 1) + ")";
        if (!holders.empty()) return "; \"" + table + "\" is held by " + holders;
        // "while updating tuple (0,7) in relation ..."
        const std::size_t tuple = failure.context.find("tuple (");
        const std::size_t end = failure.context.find(')', tuple);
        if (tuple == std::string::npos || end == std::string::npos) return "";
        const std::string ctid = failure.context.substr(tuple + 6, end - tuple - 5);
        Result row = asking.exec(
            "SELECT l.pid FROM pg_locks l WHERE l.granted AND l.locktype = 'transactionid' AND "
            "l.mode = 'ExclusiveLock' AND l.transactionid = (SELECT xmax FROM ONLY " + quoted(table) +
                " WHERE ctid = $1::tid)",
            {ctid}, "find who holds a row of " + table);
        if (PQntuples(row.get()) == 0) return "";
        return "; row " + ctid + " of \"" + table + "\" is held by session " + PQgetvalue(row.get(), 0, 0);
    } catch (const CDaoException&) {
        // Who holds it is a help, not a need: the failure is told without it.
        return "";
    }
}

Failure Session::failureOf(const PGresult* result) const {
    Failure failure;
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // The server's own words, with its detail: not the statement text and
    // position that libpq's full message quotes.
    const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary != nullptr && *primary != '\0') {
        failure.message = oneLine(primary);
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL); detail != nullptr && *detail)
            failure.message += " (" + oneLine(detail) + ")";
        if (const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT); context != nullptr)
            failure.context = oneLine(context);
    } else {
        const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
        if (message == nullptr || *message == '\0') message = PQerrorMessage(m_conn.get());
        failure.message = oneLine(message);
    }
    if (failure.message.empty()) failure.message = "no answer from the server";
    if (state != nullptr && *state != '\0') {
        failure.sqlstate = state;
    } else {
        // libpq's own failures (a lost connection above all) carry no SQLSTATE.
        failure.sqlstate = std::string(CONNECTION_FAILURE);
    }
    return failure;
}

std::optional<Failure> Session::tryExec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                                        Result* out, bool binaryResult) {
    std::vector<const char*> raw;
    raw.reserve(params.size());
    for (const auto& p : params) raw.push_back(p ? p->c_str() : nullptr);
    // Without parameters the text may be a script of several statements.
    Result result(raw.empty() && !binaryResult
                      ? PQexec(m_conn.get(), sql.c_str())
                      : PQexecParams(m_conn.get(), sql.c_str(), static_cast<int>(raw.size()), nullptr, raw.data(),
                                     nullptr, nullptr, binaryResult ? 1 : 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failureOf(result.get());
    if (out != nullptr) *out = std::move(result);
    return std::nullopt;
}

Result Session::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                     std::string_view doing) {
    Result result;
    if (auto failure = tryExec(sql, params, &result)) raise(*failure, doing);
    return result;
}

Result Session::exec(const std::string& sql, std::string_view doing) { return exec(sql, {}, doing); }

long long Session::copyIn(const std::string& sql, const std::string& data, std::string_view doing) {
    Result start(PQexec(m_conn.get(), sql.c_str()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) raise(failureOf(start.get()), doing);
    // libpq queues what it cannot send at once; a failure to send is the
    // connection's, told by the result that follows.
    constexpr std::size_t CHUNK = 1 << 20;
    bool sent = true;
    for (std::size_t at = 0; sent && at < data.size(); at += CHUNK) {
        const std::size_t n = std::min(CHUNK, data.size() - at);
        sent = PQputCopyData(m_conn.get(), data.data() + at, static_cast<int>(n)) == 1;
    }
    PQputCopyEnd(m_conn.get(), sent ? nullptr : "the rows could not be sent");
    Result end(PQgetResult(m_conn.get()));
    // The results of one command end with a null one.
    while (Result more{PQgetResult(m_conn.get())}) {
    }
    if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK) raise(failureOf(end.get()), doing);
    return std::atoll(PQcmdTuples(end.get()));
}

bool Session::inFailedTransaction() const { return PQtransactionStatus(m_conn.get()) == PQTRANS_INERROR; }

}  // namespace tavrolin::dao::postgres
