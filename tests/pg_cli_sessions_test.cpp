// The command on a server among other sessions: the PG* variables and
// PGPASSWORD, a row lock held past lock_timeout, two runs at once, and a
// server that accepts a connection but never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/Command.h"
#include "support/PgProject.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

// Sets environment variables for the commands it runs, and puts them back.
class ScopedEnvironment {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not outlive the change. Commands started while the object lives inherit the new values.
    // List a name once: a second entry would save the first one's value, and the destructor would
    // put that back last.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            // A variable that was not set is removed again rather than set to "", since libpq and
            // other readers may tell an empty variable from an absent one.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt stands for a variable that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Row i holds i feet under FieldID i, so a test can work out from the key alone what a row was and
// what it must become: row 20 is 20 ft before a run and 6.096 m after it.
ProjectTables feet(int rows) {
    ProjectTables t{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                    .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}};
    for (int i = 1; i <= rows; ++i)
        t.fieldData.push_back({.FieldID = i, .FieldTypeID = 1, .DoubleValue = double(i), .UOM = "ft"});
    return t;
}

TEST(CliPostgresSessions, TheUsualVariablesAndPgpasswordFillInWhatTheUriLeavesOut) {
    PgProject project(feet(3), false);
    // The tables belong to another role, so dave needs the grant before he can convert them.
    project.psql("CREATE ROLE dave LOGIN PASSWORD 'Pg-Secret-5521'; GRANT ALL ON ALL TABLES IN SCHEMA public TO dave");
    {
        // The URI has neither host nor user, and libpq takes both from the environment. A PGHOST
        // that is a directory means the Unix socket in it. The block ends the object's life, so
        // the next one starts from the original environment.
        ScopedEnvironment env{{"PGHOST", project.cluster().socketDir()}, {"PGUSER", "tavrolin"}};
        const CommandResult sets = runTavrolin({"sets", "postgresql:///" + project.database()});
        EXPECT_EQ(sets.status, 0) << sets.err;
    }
    {
        ScopedEnvironment env{{"PGHOST", project.cluster().socketDir()},
                              {"PGUSER", "dave"},
                              {"PGPASSWORD", "Pg-Secret-5521"}};
        const CommandResult run = runTavrolin({"convert", "postgres:///" + project.database(), "--set", "1", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Searching for the first part of the password also catches one that was printed cut
        // short.
        EXPECT_EQ(run.out.find("Pg-Secret"), std::string::npos);
        EXPECT_EQ(run.err.find("Pg-Secret"), std::string::npos);
    }
    EXPECT_EQ(project.psql("SELECT count(*) FROM \"TblFieldData\" WHERE \"UOM\" = 'm'"), "3\n");
}

TEST(CliPostgresSessions, ARowLockedPastLockTimeoutExitsThreeAndSaysSo) {
    PgProject project(feet(50), false);
    CDaoDatabase other;
    other.Open(project.uri());
    // FOR UPDATE keeps row 20 locked until this transaction ends. Plain reads pass it, so the run
    // reads its rows and is stopped when it comes to write this one.
    other.Execute("BEGIN; SELECT 1 FROM \"TblFieldData\" WHERE \"FieldID\" = 20 FOR UPDATE;");
    const CommandResult r = runTavrolin({"convert", project.uri(), "--set", "1", "--busy-timeout", "1", "--quiet"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("lock_timeout"), std::string::npos) << r.err;
    other.Close();
    // Every row as it was or fully rewritten; the locked one as it was.
    for (const FieldDataRow& row : project.fieldData()) {
        // Rows committed before the run met the lock may already be in metres, so either state is
        // accepted, but not a mixture. Row 20 was never free to be written and must still be in
        // feet.
        if (row.UOM == "ft") {
            EXPECT_EQ(row.DoubleValue, double(*row.FieldID));
        } else {
            EXPECT_EQ(row.UOM, "m");
            EXPECT_NE(*row.FieldID, 20);
        }
    }
}

TEST(CliPostgresSessions, ATableAnotherSessionHoldsExclusivelyEndsTheRunWithOneLineNamingItAndTheHolder) {
    // psql's `BEGIN; LOCK TABLE ... IN ACCESS EXCLUSIVE MODE` left open: every
    // session of the run, the reading ones too, waits --busy-timeout at most.
    for (const char* table : {"TblFieldData", "TblUOMSetDetail", "TblFieldLibrary"}) {
        SCOPED_TRACE(table);
        // A new project for each table, so that one pass cannot affect the rows or locks of the
        // next.
        PgProject project(feet(50), false);
        const auto before = project.fieldData();
        CDaoDatabase other;
        other.Open(project.uri());
        // ACCESS EXCLUSIVE conflicts even with the lock a plain SELECT takes, which is why the dry
        // run below is held up as well.
        other.Execute(std::string("BEGIN; LOCK TABLE \"") + table + "\" IN ACCESS EXCLUSIVE MODE;");
        // The inner double quotes keep the capitals of the name, which ::regclass would otherwise
        // fold to lower case. Looking in pg_locks does not touch the locked table, so this query
        // does not wait.
        const std::string holder = project.psql(std::string("SELECT pid FROM pg_locks WHERE relation = '\"") + table +
                                                "\"'::regclass AND mode = 'AccessExclusiveLock'");
        ASSERT_FALSE(holder.empty());
        // Cuts the line end psql adds, so that the number can be searched for inside a message.
        const std::string pid = holder.substr(0, holder.find('\n'));
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"convert", project.uri(), "--set", "1", "--busy-timeout", "1"},
                 {"convert", project.uri(), "--set", "1", "--busy-timeout", "1", "--dry-run"}}) {
            SCOPED_TRACE(args.back());
            // Bounded by the busy timeout, not by the other session: a run
            // still waiting after two minutes is stopped, and fails here.
            std::vector<std::string> argv{"/usr/bin/timeout", "120", TAVROLIN_CLI_FILE};
            // The command's own arguments follow its path. When `timeout` has to stop it, the
            // status is 124, which fails the check for 3.
            argv.insert(argv.end(), args.begin(), args.end());
            const CommandResult r = runCommand(argv);
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(std::string("[") + table + "]"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("lock_timeout"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("session " + pid), std::string::npos) << r.err;
        }
        // Must come before fieldData(): that read would wait for the table lock, which ends with
        // this session.
        other.Close();
        EXPECT_EQ(project.fieldData(), before);
    }
}

TEST(CliPostgresSessions, TwoRunsAtOnceGiveTheRowsOfOneRunAfterTheOther) {
    // Many rows, to give the two runs time to overlap.
    PgProject project(feet(20000), false);
    // Each thread writes its own result, and both are read after the joins, so no lock is needed.
    CommandResult first, second;
    std::thread a([&] { first = runTavrolin({"convert", project.uri(), "--set", "1", "--quiet"}); });
    std::thread b([&] { second = runTavrolin({"convert", project.uri(), "--set", "1", "--quiet"}); });
    a.join();
    b.join();
    for (const CommandResult* r : {&first, &second}) {
        // Either run may come too late and be refused because the other holds the project; other
        // failures are not accepted.
        EXPECT_TRUE(r->status == 0 || (r->status == 3 && r->err.find("Another conversion run") != std::string::npos))
            << r->status << " " << r->err;
    }
    // Feet to metres, then metres to metres: every row in metres, once.
    for (const FieldDataRow& row : project.fieldData()) {
        ASSERT_EQ(row.UOM, "m");
        // A row converted twice as feet would hold about 0.0929 times its FieldID and fail. The
        // tolerance grows with the value: for row 20000, which must hold 6096 m, it is 0.00002.
        EXPECT_NEAR(*row.DoubleValue, *row.FieldID * 0.3048, 1e-9 * *row.FieldID);
    }
}

TEST(CliPostgresSessions, TwoProjectsInTwoSchemasOfOneDatabaseRunAtOnce) {
    PgProject project(feet(50), false);
    project.psql("CREATE SCHEMA b; "
                 "CREATE TABLE b.\"TblFieldData\" (LIKE public.\"TblFieldData\" INCLUDING ALL); "
                 "CREATE TABLE b.\"TblFieldLibrary\" (LIKE public.\"TblFieldLibrary\" INCLUDING ALL); "
                 "CREATE TABLE b.\"TblUOMSetDetail\" (LIKE public.\"TblUOMSetDetail\" INCLUDING ALL); "
                 "INSERT INTO b.\"TblFieldData\" SELECT * FROM public.\"TblFieldData\"; "
                 "INSERT INTO b.\"TblFieldLibrary\" SELECT * FROM public.\"TblFieldLibrary\"; "
                 "INSERT INTO b.\"TblUOMSetDetail\" SELECT * FROM public.\"TblUOMSetDetail\"");
    const std::string inB = project.cluster().uri(project.database(), "options=-csearch_path%3Db");
    // A run on the project of schema public holds its run lock.
    // (as a host's run takes it, on a database the host opened)
    CDaoDatabase running;
    running.Open(project.uri());
    running.LockForRun("TblFieldData");
    const std::string holder = project.psql("SELECT pid FROM pg_locks WHERE locktype = 'advisory'");
    ASSERT_FALSE(holder.empty());

    // The project of schema b does not wait for it...
    const CommandResult b = runTavrolin({"convert", inB, "--set", "1", "--busy-timeout", "1", "--quiet"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(project.psql("SELECT count(*) FROM b.\"TblFieldData\" WHERE \"UOM\" = 'm'"), "50\n");
    // ...while a second run on the same tables does, and is told whose they are.
    const CommandResult a = runTavrolin({"convert", project.uri(), "--set", "1", "--busy-timeout", "1", "--quiet"});
    EXPECT_EQ(a.status, 3) << a.err;
    EXPECT_EQ(lines(a.err).size(), 1u) << a.err;
    EXPECT_NE(a.err.find("Another conversion run holds the project"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("schema \"public\""), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("session " + holder.substr(0, holder.find('\n'))), std::string::npos) << a.err;
    EXPECT_EQ(project.psql("SELECT count(*) FROM public.\"TblFieldData\" WHERE \"UOM\" = 'm'"), "0\n");
    running.UnlockRun();
    running.Close();
}

TEST(CliPostgresSessions, AServerThatNeverAnswersIsGivenUpAfterConnectTimeout) {
    // A listener on the loopback that takes connections into its backlog and
    // never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-initialised, so the port is 0 and bind picks a free one. getsockname below writes the
    // chosen port back into the same structure for the URI.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Without a call to accept the kernel still completes the TCP handshake, so the client
    // believes it is connected and waits for a reply.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // sslmode=disable keeps libpq from asking for encryption first. The two seconds of
    // connect_timeout are well under the ten allowed below, which leaves room for starting the
    // process.
    const std::string uri =
        "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x?connect_timeout=2&sslmode=disable";
    // A steady clock, so that a change of the system time cannot alter the measured span.
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = runTavrolin({"sets", uri});
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(listener);
    EXPECT_NE(r.status, 0);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(r.err.find("timeout expired"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavrolin::test
