// Loading a benchmark project into PostgreSQL and making its stored values
// afresh before each timed run.
#include "bench/pg_bench_project.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "bench/SqliteHandles.h"

namespace bench {

namespace {

// Streams the tables of a SQLite project into PostgreSQL with COPY and rebuilds from them the
// table that a timed run rewrites. loadProject has to run first, because freshFieldData copies
// from the BenchMasterData table it fills. Server errors end the process through die with status
// 1, so callers get no error to handle.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "pg_convert_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

Result run(PGconn* conn, const std::string& sql) {
    Result r(PQexec(conn, sql.c_str()));
    // PQexec returns null when it cannot allocate a result, which counts here as a fatal error.
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // COPY_IN is accepted because copyIn starts its COPY through this function.
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN)
        die(std::string(PQerrorMessage(conn)) + " in: " + sql.substr(0, 200));
    return r;
}

// A value of COPY's text form.
void appendCopy(std::string& out, sqlite3_stmt* st, int column) {
    switch (sqlite3_column_type(st, column)) {
        // The null mark stays distinct from a text that reads \N, since a backslash in text is
        // doubled below.
        case SQLITE_NULL: out += "\\N"; return;
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(st, column)); return;
        case SQLITE_FLOAT: {
            char buffer[32];
            // The shortest form that reads back as the same double, so 0.1 goes out as 0.1; it
            // needs at most 24 characters.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_double(st, column));
            out.append(buffer, end);
            return;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            // Tab and newline separate COPY's columns and rows, so inside a value they must be
            // escaped.
            for (const char* c = text; *c != '\0'; ++c) {
                switch (*c) {
                    case '\\': out += "\\\\"; break;
                    case '\t': out += "\\t"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    default: out += *c;
                }
            }
        }
    }
}

// Every row of SQLite table `from` in rowid order, into server table `to`.
void copyTable(PgConn& db, sqlite3* file, const std::string& from, const std::string& to) {
    sqlite3_stmt* raw = nullptr;
    // Columns are matched by position, so both tables need the same column order. Rowid order
    // matters because the set-based script takes the first row of an id by ctid.
    const std::string sql = "SELECT * FROM \"" + from + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(file, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) die(sqlite3_errmsg(file));
    Stmt st(raw);
    const int columns = sqlite3_column_count(raw);
    std::string data;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) data += '\t';
            appendCopy(data, raw, c);
        }
        data += '\n';
        // Sends a batch after the row that takes it past 16 MiB, which bounds memory and keeps the
        // size within copyIn's int.
        if (data.size() > (1u << 24)) {
            db.copyIn("COPY \"" + to + "\" FROM STDIN", data);
            data.clear();
        }
    }
    if (rc != SQLITE_DONE) die(sqlite3_errmsg(file));
    db.copyIn("COPY \"" + to + "\" FROM STDIN", data);
}

}  // namespace

PgConn::PgConn(const std::string& uri) : m_conn(PQconnectdb(uri.c_str())) {
    if (!m_conn || PQstatus(m_conn.get()) != CONNECTION_OK)
        die(std::string("cannot connect: ") + (m_conn ? PQerrorMessage(m_conn.get()) : "out of memory"));
    PQsetNoticeProcessor(m_conn.get(), [](void*, const char*) {}, nullptr);
}

void PgConn::exec(const std::string& sql) { run(handle(), sql); }

std::string PgConn::scalar(const std::string& sql) {
    Result r = run(handle(), sql);
    // No row and a NULL value both come back as an empty string.
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

std::string PgConn::rows(const std::string& sql) {
    Result r = run(handle(), sql);
    std::string out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        for (int c = 0; c < PQnfields(r.get()); ++c) out += std::string(c > 0 ? "\t" : "") + PQgetvalue(r.get(), i, c);
        out += '\n';
    }
    return out;
}

void PgConn::copyIn(const std::string& sql, const std::string& data) {
    run(handle(), sql);
    // Success here means only that the data was queued; the server's verdict on the rows comes
    // with PQgetResult.
    if (PQputCopyData(handle(), data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(handle(), nullptr) != 1)
        die(PQerrorMessage(handle()));
    Result r(PQgetResult(handle()));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) die(PQerrorMessage(handle()));
    // The command is over only once PQgetResult returns null.
    while (Result(PQgetResult(handle()))) {
    }
}

std::string PgConn::literal(const std::string& text) {
    // The result already includes the surrounding quotes.
    char* quoted = PQescapeLiteral(handle(), text.data(), text.size());
    if (quoted == nullptr) die(PQerrorMessage(handle()));
    std::string out = quoted;
    PQfreemem(quoted);
    return out;
}

void loadProject(PgConn& db, const std::string& file, const std::string& schemaSql) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Db sqlite(raw);
    if (rc != SQLITE_OK) die("cannot open " + file);
    db.exec("DROP TABLE IF EXISTS \"TblFieldData\", \"TblFieldLibrary\", \"TblUOMSetDetail\", \"BenchMasterData\"");
    db.exec(schemaSql);
    // Needs the TblFieldData that schemaSql creates, which itself stays empty until
    // freshFieldData.
    db.exec("CREATE TABLE \"BenchMasterData\" (LIKE \"TblFieldData\")");
    copyTable(db, raw, "TblFieldData", "BenchMasterData");
    copyTable(db, raw, "TblFieldLibrary", "TblFieldLibrary");
    copyTable(db, raw, "TblUOMSetDetail", "TblUOMSetDetail");
    // VACUUM cannot run inside a transaction block, and several statements in one PQexec form one,
    // so each goes alone.
    db.exec("VACUUM ANALYZE \"BenchMasterData\"");
    db.exec("VACUUM ANALYZE \"TblFieldLibrary\"");
    db.exec("VACUUM ANALYZE \"TblUOMSetDetail\"");
}

void freshFieldData(PgConn& db) {
    db.exec("DROP TABLE IF EXISTS \"TblFieldData\"");
    // LIKE alone carries over columns and NOT NULL, but no indexes or defaults.
    db.exec("CREATE TABLE \"TblFieldData\" (LIKE \"BenchMasterData\")");
    db.exec("INSERT INTO \"TblFieldData\" SELECT * FROM \"BenchMasterData\"");
    db.exec("VACUUM ANALYZE \"TblFieldData\"");
    // Comes last because the insert and the vacuum both dirty pages.
    db.exec("CHECKPOINT");
}

}  // namespace bench
