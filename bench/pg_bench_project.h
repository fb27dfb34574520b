// A benchmark project on a PostgreSQL server: loaded once from a project file
// that bench/make_project wrote, its TblFieldData made afresh before every
// timed run.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace bench {

// A libpq connection of the benchmark's own; any failure ends the program.
class PgConn {
public:
    explicit PgConn(const std::string& uri);
    // Runs `sql` (a script when it has several statements); the last result.
    std::string scalar(const std::string& sql);
    void exec(const std::string& sql);
    // `sql` with every row of its answer as a line of tab-separated values.
    std::string rows(const std::string& sql);
    // COPY ... FROM STDIN with `data` in COPY's text form.
    void copyIn(const std::string& sql, const std::string& data);
    std::string literal(const std::string& text);
    PGconn* handle() const { return m_conn.get(); }

private:
    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, Finish> m_conn;
};

// Creates the project's tables from `schemaSql` (schema/project.postgres.sql)
// and loads the rows of SQLite project `file` into them, the stored values
// into "BenchMasterData" (a table of TblFieldData's shape) from which every
// run's TblFieldData is copied.
void loadProject(PgConn& db, const std::string& file, const std::string& schemaSql);

// TblFieldData afresh from the master copy, in the same physical order,
// vacuumed and analysed, and a checkpoint: every run starts from the same
// pages and pays for no one else's writes.
void freshFieldData(PgConn& db);

}  // namespace bench
