// A throwaway PostgreSQL cluster for tests: its own folder, a Unix socket in
// that folder only (no TCP), a server run as an unprivileged user when the
// tests run as root, and stopped when the object goes or, should the test
// process die, by a guard process that outlives it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrolin::test {

class PgCluster {
public:
    // Starts a new cluster (a copy of a template made once per build by
    // initdb). Aborts the test process with a message when it cannot.
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The folder that holds the socket.
    const std::string& socketDir() const { return m_dir; }
    // A connection URI for database `database` as the cluster's superuser,
    // with `extra` (such as "password=..." or "connect_timeout=2") appended
    // to its query.
    std::string uri(const std::string& database, const std::string& extra = {}) const;
    // Creates a new empty database, with a name no other caller of this
    // cluster gets, and returns that name.
    std::string createDatabase();

    // Runs `sql` through psql in database `database`; its output, rows as
    // tab-separated lines. A failure is a test failure.
    std::string psql(const std::string& database, const std::string& sql) const;

    // `pg_ctl stop -m immediate`: the server dies at once, as in a crash.
    void stopImmediately();
    // Starts the stopped server again.
    void restart();
    bool running() const { return m_running; }

    // The shared cluster of this test process, started on first use and
    // stopped at exit.
    static PgCluster& shared();

private:
    // Runs a program of the PostgreSQL installation (initdb, pg_ctl, psql...)
    // as the server's user; its exit status, output in `out`.
    int runTool(const std::string& tool, const std::vector<std::string>& args, std::string* out = nullptr) const;
    void start();

    std::string m_dir;   // the cluster's folder: data/, the socket, the log
    std::string m_data;
    bool m_running = false;
    int m_nextDatabase = 0;
    mutable int m_nextScript = 0;
    pid_t m_guard = -1;
    int m_guardPipe = -1;  // the guard stops the cluster when this closes
};

}  // namespace tavrolin::test
