// The command on both engines: the shared table of run cases through
// `tavrolin convert`, and what the command does with a server's project:
// passwords never shown, a server stopped mid-run, backups, dry runs, demo.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "support/Command.h"
#include "support/PgProject.h"
#include "support/RunCases.h"
#include "records/UOMDefaultsSet.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

// The name is a file's path or a server's URI; the other arguments depend on the case alone, so
// both engines are given the same run. --json is needed by summaryOf, which parses the output.
std::vector<std::string> convertArgs(const std::string& name, const RunCase& c) {
    char pressure[64];
    // 17 significant digits bring a double back exactly: 0.1 is passed as 0.10000000000000001.
    // Fewer could hand the command a slightly different pressure from the one in the case.
    std::snprintf(pressure, sizeof pressure, "%.17g", c.ambientPressure);
    return {"convert", name, "--set", std::to_string(c.set), "--json", "--allow-internal", "--ambient-pressure", pressure};
}

// The summary without the names of the databases, which differ by engine.
nlohmann::json summaryOf(const CommandResult& r) {
    // The false turns exceptions off: output that is not JSON gives a discarded value, which is no
    // object and is returned as it is, so the test goes on to its own expectations instead of
    // ending in a parse error.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_object()) {
        j.erase("project");
        j.erase("uomDatabase");
    }
    return j;
}

class CliRunCases : public ::testing::TestWithParam<std::size_t> {};

// Runs one case on a file and on a server database filled from the same tables. The statuses are
// compared with each other and not with 0, so a case that is meant to fail fits in too, as long as
// both engines fail alike. Rows are sorted first because the engines need not return them in the
// same order.
TEST_P(CliRunCases, GiveTheSameSummaryAndRowsOnSqliteAndPostgresql) {
    const RunCase& c = runCases()[GetParam()];
    SCOPED_TRACE(c.name);
    ProjectFile file(c.tables);
    const CommandResult sqlite = runTavrolin(convertArgs(file.path(), c));
    PgProject project(c.tables, false);
    const CommandResult pg = runTavrolin(convertArgs(project.uri(), c));
    EXPECT_EQ(pg.status, sqlite.status) << pg.err << "\n" << sqlite.err;
    EXPECT_EQ(summaryOf(pg), summaryOf(sqlite));
    EXPECT_EQ(sortedRows(project.fieldData()), sortedRows(file.fieldData()));
}

// The parameter is an index into runCases(), so a case added to that table becomes a test here
// without further change.
INSTANTIATE_TEST_SUITE_P(EveryCase, CliRunCases, ::testing::Range<std::size_t>(0, runCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // gtest accepts only letters, digits and underscores in a test's
                             // name, and the names must be unique: "a-b" and "a b" would both
                             // become "a_b", so cases must differ in more than punctuation. The
                             // cast is there because std::isalnum is undefined for a negative
                             // char.
                             std::string name;
                             for (char ch : runCases()[info.param].name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A project on the shared cluster with a role that must give its password.
// Roles belong to the cluster: each test takes a role of its own.
struct PasswordProject {
    static constexpr const char* SECRET = "Open-Sesame-7731";
    PgProject project{runCases()[0].tables, false};
    std::string role;
    explicit PasswordProject(std::string roleName = "carol") : role(std::move(roleName)) {
        // Besides the tables the role may create schemas in the database, which convert --backup
        // needs. The role's name goes into the SQL unquoted, so it has to be a plain lower-case
        // identifier.
        project.psql("CREATE ROLE " + role + " LOGIN PASSWORD '" + SECRET +
                     "'; GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role + "; GRANT CREATE ON DATABASE " +
                     project.database() + " TO " + role);
    }
    // The part between @ and / is empty and the socket folder is given as the host parameter, so
    // the connection goes over the cluster's socket. The password is inserted as it stands and
    // must not hold characters a URI would have to encode. An empty database means the project's
    // own.
    std::string uri(const std::string& password, const std::string& database = {}) const {
        return "postgresql://" + role + ":" + password + "@/" + (database.empty() ? project.database() : database) +
               "?host=" + project.cluster().socketDir();
    }
};

TEST(CliPostgres, APasswordInTheUriAppearsInNoOutput) {
    PasswordProject p;
    const std::string good = p.uri(PasswordProject::SECRET);
    const TempDir dir;
    const std::string copied = dir.file("copied.db");
    // The commands share one project and run in this order, each leaving something to the later
    // ones: the first backup into "kept" makes the second one meet a schema that exists and gives
    // restore its source, and the file copied out is the one copied back. Several are repeated or
    // aimed at something missing on purpose, since error messages are where a connection string is
    // likeliest to be quoted.
    const std::vector<std::vector<std::string>> commands = {
        {"convert", good, "--set", "4", "--json", "--allow-internal"},
        {"convert", good, "--set", "4", "--dry-run", "--allow-internal"},
        {"convert", good, "--set", "99"},
        {"convert", good, "--set", "4", "--backup", "kept", "--allow-internal", "--json"},
        {"convert", good, "--set", "4", "--backup", "kept", "--allow-internal"},
        {"restore", good, "--from", "kept"},
        {"restore", good, "--from", "nosuchschema"},
        {"copy", good, copied},
        {"copy", copied, good},
        {"copy", good, p.uri(PasswordProject::SECRET, "nosuchdb")},
        {"sets", good},
        {"sets", good, "copy", "--set", "4", "--to", "40"},
        {"sets", good, "copy", "--set", "4", "--to", "40"},
        {"sets", good, "copy", "--set", "41", "--to", "42"},
        {"sets", good, "delete", "--set", "40"},
        {"show", good, "--limit", "3"},
        {"demo", good},
        {"convert", p.uri("wrong-" + std::string(PasswordProject::SECRET)), "--set", "4"},
        {"show", p.uri(PasswordProject::SECRET, "nosuchdb")},
        {"convert", good, "--set", "4", "--uom-db", p.uri(PasswordProject::SECRET, "nosuchdb")},
    };
    for (const auto& args : commands) {
        // The status is not checked, as some of these commands succeed and others must fail; what
        // counts here is the text of both streams.
        const CommandResult r = runTavrolin(args);
        SCOPED_TRACE(args[0] + " ... " + args.back());
        EXPECT_EQ(r.out.find(PasswordProject::SECRET), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(PasswordProject::SECRET), std::string::npos) << r.err;
        // Looks for a piece of the password as well, so output that masks or cuts only part of it
        // is caught too. The wrong password in the list contains the right one and is covered by
        // the same searches.
        EXPECT_EQ(r.out.find("Sesame"), std::string::npos);
        EXPECT_EQ(r.err.find("Sesame"), std::string::npos);
    }
    // The password was good: the commands did their work.
    EXPECT_NE(p.project.psql("SELECT count(*) FROM kept.\"TblFieldData\""), "0\n");
}

TEST(CliPostgres, APasswordLibpqCannotReadOrASchemeInCapitalsShowsNoPasswordEither) {
    PasswordProject p("dora");
    const std::string at = "@/" + p.project.database() + "?host=" + p.project.cluster().socketDir();
    // libpq refuses these before connecting, quoting the token it could not
    // decode: the password itself.
    const std::vector<std::string> unreadable = {
        "postgresql://dora:Pw%sX-Sesame" + at,
        "postgresql://dora:Pw%00X-Sesame" + at,
        "postgresql://dora:Pw%4-Sesame" + at,
        "postgresql:///" + p.project.database() + "?host=" + p.project.cluster().socketDir() +
            "&user=dora&password=Sesame-Pw%ZZ",
        "postgresql://dora:Pw%sX-Sesame?x" + at,
    };
    for (const std::string& uri : unreadable) {
        // The last command gives the broken URI as the UOM database beside a good project, so that
        // second way in is held to the same rule.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"convert", uri, "--set", "4", "--json"}, {"sets", uri}, {"show", uri},
                 {"convert", p.uri(PasswordProject::SECRET), "--set", "4", "--uom-db", uri}}) {
            const CommandResult r = runTavrolin(args);
            SCOPED_TRACE(args[0] + " " + uri);
            EXPECT_EQ(r.status, 2) << r.err;
            // The message has to say what is wrong with the URI even though it may not quote the
            // part that is.
            EXPECT_NE(r.err.find("percent-encoded"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Sesame"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("Sesame"), std::string::npos) << r.err;
        }
    }
    // The scheme in any letter case names the server, never a file.
    for (const char* scheme : {"POSTGRESQL://", "PostgreSQL://", "POSTGRES://"}) {
        const std::string uri = std::string(scheme) + "dora:" + PasswordProject::SECRET + at;
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"sets", uri}, {"convert", uri, "--set", "4", "--allow-internal", "--dry-run", "--json"}}) {
            const CommandResult r = runTavrolin(args);
            SCOPED_TRACE(args[0] + " " + scheme);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find("Sesame"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("Sesame"), std::string::npos) << r.err;
        }
        // The server's own refusal is the proof that a connection was tried: a name taken for a
        // file's path would have failed with other words.
        const CommandResult wrong = runTavrolin({"sets", std::string(scheme) + "dora:Wrong-Sesame" + at});
        EXPECT_EQ(wrong.status, 2) << wrong.err;
        EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
        EXPECT_EQ(wrong.err.find("Sesame"), std::string::npos) << wrong.err;
    }
    // And the help says how to keep the password off the command line.
    const std::string help = runTavrolin({"convert", "--help"}).out;
    EXPECT_NE(help.find("PGPASSWORD"), std::string::npos) << help;
    EXPECT_NE(help.find(".pgpass"), std::string::npos) << help;
}

TEST(CliPostgres, AServerStoppedMidRunExitsThreeWithAClearMessageAndNoHalfWrittenRow) {
    // A cluster of its own, because stopping the shared one would take the database away from the
    // other tests.
    PgCluster cluster;
    ProjectTables tables{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                         .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}};
    PgProject project(tables, false, cluster);
    // DoubleValue starts equal to FieldID, so what a row held before the run can still be told
    // from its key after the crash. The rows are generated on the server, and there are enough of
    // them for the run to be caught between its first commit and its last.
    project.psql("INSERT INTO \"TblFieldData\" (\"FieldID\", \"FieldTypeID\", \"DoubleValue\", \"UOM\") "
                 "SELECT i, 1, i, 'ft' FROM generate_series(1, 150000) AS i");
    // Stops the server once the run has committed its first rows.
    std::atomic<bool> done{false};
    // Polls through a session of its own, which sees committed rows only, so the first row in
    // metres means that the run has committed something. The deadline ends the loop if that never
    // happens, and the flag ends it when the run is over first.
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (project.psql("SELECT count(*) > 0 FROM \"TblFieldData\" WHERE \"UOM\" = 'm'") == "t\n") {
                cluster.stopImmediately();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const CommandResult r = runTavrolin({"convert", project.uri(), "--set", "1", "--quiet"});
    // Set before the join: a stopper that found no converted row would otherwise keep polling
    // until its deadline.
    done = true;
    stopper.join();
    // If the run was faster than the stopper, the checks below would say nothing about a crash, so
    // the test ends here with that reason.
    ASSERT_FALSE(cluster.running()) << "the run ended before the server was stopped";
    EXPECT_EQ(r.status, 3) << r.err;
    // libpq's word for it depends on what the run was doing when the server went.
    EXPECT_TRUE(r.err.find("server closed the connection") != std::string::npos ||
                r.err.find("connection is lost") != std::string::npos)
        << r.err;
    cluster.restart();
    // Counts the rows wholly as they were, the rows wholly rewritten, and all of them. Row 1000
    // must be either 1000 ft or 304.8 m; with a new unit and an old value, or the reverse, it
    // falls into neither of the first two counts and their sum misses the total. The tolerance is
    // relative, as the values run from 1 to 150000.
    const std::string counts = project.psql(
        "SELECT count(*) FILTER (WHERE \"UOM\" = 'ft' AND \"DoubleValue\" = \"FieldID\"), "
        "count(*) FILTER (WHERE \"UOM\" = 'm' AND abs(\"DoubleValue\" - \"FieldID\" * 0.3048) < 1e-6 * \"FieldID\"), "
        "count(*) FROM \"TblFieldData\"");
    // The zeros matter: if the answer cannot be parsed, the total stays 0 and the first
    // expectation fails.
    int asWas = 0, rewritten = 0, all = 0;
    std::sscanf(counts.c_str(), "%d\t%d\t%d", &asWas, &rewritten, &all);
    EXPECT_EQ(all, 150000);
    EXPECT_EQ(asWas + rewritten, all) << counts;
    // Both parts must be there, or the server was not stopped in the middle of the work.
    EXPECT_GT(rewritten, 0);
    EXPECT_GT(asWas, 0);
    // A second run finishes the job.
    const CommandResult again = runTavrolin({"convert", project.uri(), "--set", "1", "--quiet"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(project.psql("SELECT count(*) FROM \"TblFieldData\" WHERE \"UOM\" <> 'm'"), "0\n");
}

TEST(CliPostgres, BackupGoesToANewSchemaOnceAndDryRunLeavesEveryRow) {
    PgProject project(runCases()[0].tables, false);
    const auto before = project.fieldData();
    // A dry run leaves every row, and keeps the backup it was asked for.
    const CommandResult dry = runTavrolin(
        {"convert", project.uri(), "--set", "4", "--dry-run", "--allow-internal", "--backup", "dry"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(project.fieldData(), before);
    EXPECT_EQ(project.psql("SELECT count(*) FROM dry.\"TblFieldData\""), std::to_string(before.size()) + "\n");

    const CommandResult first =
        runTavrolin({"convert", project.uri(), "--set", "4", "--backup", "before run", "--allow-internal", "--quiet"});
    EXPECT_EQ(first.status, 0) << first.err;
    // Each row is set beside its backup by FieldID, and 13 of them must differ in their unit: the
    // backup holds the rows from before the run. IS DISTINCT FROM counts a NULL against a unit as
    // a difference, where <> would drop that row.
    EXPECT_EQ(project.psql("SELECT count(*) FROM \"before run\".\"TblFieldData\" AS b JOIN \"TblFieldData\" AS t "
                           "USING (\"FieldID\") WHERE b.\"UOM\" IS DISTINCT FROM t.\"UOM\""),
              "13\n");
    // Taken after the first run, so the last comparison shows that the refused second run
    // converted nothing further. The space in the schema's name makes it one that SQL must quote.
    const auto converted = project.fieldData();
    const CommandResult again =
        runTavrolin({"convert", project.uri(), "--set", "4", "--backup", "before run", "--allow-internal", "--quiet"});
    // A usage error in the words a file backup that exists gets.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("backup schema before run exists already; choose a new name or remove it"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(project.fieldData(), converted);
}

TEST(CliPostgres, ARunWhoseOutputGoesNowhereFinishesAndExitsOne) {
    // `tavrolin convert URI ... 2>&1 | head` after head has gone: the run
    // does not stop part-way between two commits.
    ProjectTables tables{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                         .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}};
    PgProject project(tables, false);
    // The unknown unit goes to rows 1, 5001, 10001, 15001 and 20001, so the run has something to
    // print along its way and not just at its end, and keeps meeting the closed pipes.
    project.psql("INSERT INTO \"TblFieldData\" (\"FieldID\", \"FieldTypeID\", \"DoubleValue\", \"UOM\") "
                 "SELECT i, 1, i, CASE WHEN i % 5000 = 1 THEN 'no-such-unit' ELSE 'ft' END "
                 "FROM generate_series(1, 25000) AS i");
    // The rows of a unit the catalogue lacks are told as the run meets them.
    const CommandResult r =
        runTavrolinIntoClosedPipes({"convert", project.uri(), "--set", "1", "--allow-internal"}, true, true);
    // No signal means that writing to a closed pipe did not kill the process. It still exits with
    // 1, so a caller learns that the output was lost although the conversion was completed.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    // All 25000 rows must be in metres, the five with the unknown unit among them, as the run was
    // given --allow-internal.
    EXPECT_EQ(project.psql("SELECT count(*) FROM \"TblFieldData\" WHERE \"UOM\" = 'm'"), "25000\n");
}

TEST(CliPostgres, ARoleThatMayOnlyReadIsRefusedBeforeAnythingAndItsDryRunNeedsNoMore) {
    PgProject project(runCases()[0].tables, false);
    project.psql("CREATE ROLE erin LOGIN PASSWORD 'Read-Only-4410'; GRANT SELECT ON ALL TABLES IN SCHEMA public TO erin");
    const std::string reader = "postgresql://erin:Read-Only-4410@/" + project.database() +
                               "?host=" + project.cluster().socketDir();
    const auto before = project.fieldData();
    {
        // Asks the database class directly before the command is tried. Its reason names the role,
        // the schema and the table, while for the owner it is empty.
        CDaoDatabase db;
        db.Open(reader, {.projectTable = "TblFieldData"});
        EXPECT_TRUE(db.IsReadOnly());
        EXPECT_NE(db.ReadOnlyReason().find("\"erin\" may not update \"public\".\"TblFieldData\""), std::string::npos)
            << db.ReadOnlyReason();
        CDaoDatabase owner;
        owner.Open(project.uri());
        EXPECT_FALSE(owner.IsReadOnly());
        EXPECT_EQ(owner.ReadOnlyReason(), "");
    }
    // As a read-only SQLite file: refused by the check before reading.
    const CommandResult run = runTavrolin({"convert", reader, "--set", "4", "--allow-internal", "--json"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
    EXPECT_EQ(project.fieldData(), before);

    // A dry run reads only: it finds what the owner's dry run finds.
    const CommandResult dry = runTavrolin({"convert", reader, "--set", "4", "--allow-internal", "--dry-run", "--json"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The owner's dry run gives the yardstick. The two URIs differ in their role, which is why the
    // summaries are compared without the databases' names, and the count above 0 rules out two
    // runs that agree because neither found anything to do.
    const CommandResult ownersDry =
        runTavrolin({"convert", project.uri(), "--set", "4", "--allow-internal", "--dry-run", "--json"});
    EXPECT_EQ(ownersDry.status, 0) << ownersDry.err;
    EXPECT_EQ(summaryOf(dry), summaryOf(ownersDry));
    EXPECT_GT(summaryOf(dry)["rowsRewritten"].get<long long>(), 0);
    EXPECT_EQ(project.fieldData(), before);
}

TEST(CliPostgres, ABackupSchemaThatIsRefusedOrFailsIsToldSoAndNothingIsConverted) {
    PgProject project(runCases()[0].tables, false);
    project.psql("CREATE SCHEMA taken; CREATE ROLE fay LOGIN PASSWORD 'Read-Only-7730'; "
                 "GRANT SELECT ON ALL TABLES IN SCHEMA public TO fay");
    const std::string reader = "postgresql://fay:Read-Only-7730@/" + project.database() +
                               "?host=" + project.cluster().socketDir();
    const auto before = project.fieldData();
    struct Case {
        std::string uri;
        std::string backup;
        bool dryRun;
        int status;
        const char* json;
    };
    // The schema that exists is refused in a real run and in a dry run alike. PostgreSQL reserves
    // names that begin with pg_, so that one is turned down as a wrong argument, with no JSON at
    // all, which the null stands for. The last case gets as far as creating the schema, and the
    // server's refusal there is a database error with status 3.
    const Case cases[] = {
        {project.uri(), "taken", false, 2, "refused"},
        {project.uri(), "taken", true, 2, "refused"},
        {project.uri(), "pg_backup", false, 2, nullptr},
        // A role that may only read may dry-run, but not create the schema.
        {reader, "fays", true, 3, "databaseError"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert", c.uri, "--set", "4", "--allow-internal", "--backup", c.backup};
        if (c.dryRun) args.push_back("--dry-run");
        // Each case runs twice, as text and as JSON, and must end with the same status. That works
        // only because a failed run leaves no schema behind for the second to trip over.
        const CommandResult text = runTavrolin(args);
        EXPECT_EQ(text.status, c.status) << c.backup << text.err;
        EXPECT_EQ((text.out + text.err).find("backup written"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("Converted"), std::string::npos) << text.out;
        EXPECT_EQ(text.err.find("Read-Only-7730"), std::string::npos) << text.err;
        args.push_back("--json");
        const CommandResult json = runTavrolin(args);
        EXPECT_EQ(json.status, c.status) << c.backup << json.err;
        if (!c.json) {
            EXPECT_EQ(json.out, "");
            // Parsing the empty output would throw, so a case without JSON ends here.
            continue;
        }
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["status"], c.json) << json.out;
        // A summary that named a backup would point to one that was not made.
        EXPECT_FALSE(j.contains("backup")) << json.out;
        EXPECT_EQ(j["rowsRewritten"], 0);
    }
    EXPECT_EQ(project.fieldData(), before);
    // The schema "taken" is left out, since the test created it itself; the other two must not
    // have come into being.
    EXPECT_EQ(project.psql("SELECT count(*) FROM pg_namespace WHERE nspname IN ('pg_backup', 'fays')"), "0\n");
}

TEST(CliPostgres, AConnectionLostDuringTheCheckIsToldAsADatabaseErrorNotAsAProjectItIsNot) {
    PgProject project(runCases()[0].tables, false);
    // The check waits behind the strongest lock another program holds, and
    // an administrator ends its session there.
    CDaoDatabase holder;
    holder.Open(project.uri());
    holder.Execute("BEGIN; LOCK TABLE \"TblFieldData\" IN ACCESS EXCLUSIVE MODE");
    CommandResult r;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        // The long busy timeout keeps the run waiting until its session is ended. With a short one
        // the lock timeout could come first, and the test would see another error than the one it
        // is about.
        r = runTavrolin({"convert", project.uri(), "--set", "4", "--allow-internal", "--busy-timeout", "120", "--json"});
        ended = true;
    });
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                "application_name = 'tavrolin' AND wait_event_type = 'Lock'";
    // Until the check is seen waiting for the lock (or the run has ended
    // without ever waiting, which the expectations below then tell).
    while (!ended && project.psql(waiting) == "0\n") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait for a lock picks out the run's session: the holder has its lock already and is not
    // waiting, so it stays connected.
    project.psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
                 "application_name = 'tavrolin' AND wait_event_type = 'Lock'");
    // The thread writes the result, so it may be read only after this join.
    run.join();
    holder.Execute("ROLLBACK");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.find("not a project database"), std::string::npos) << r.err;
    // SQLSTATE class 08 is a connection failure and 57P01 a session ended by an administrator.
    // Which of them arrives depends on whether the server's last message was read before the
    // connection broke, so either will do.
    EXPECT_TRUE(r.err.find("(SQLSTATE 08") != std::string::npos || r.err.find("(SQLSTATE 57P0") != std::string::npos)
        << r.err;
}

TEST(CliPostgres, DemoWritesTheProjectOnceAndEitherEngineTakesTheOthersUomSets) {
    PgProject empty({}, false);
    // The fixture creates the three tables, and demo refuses a database that holds any of them.
    empty.psql("DROP TABLE \"TblFieldData\", \"TblFieldLibrary\", \"TblUOMSetDetail\"");
    const CommandResult demo = runTavrolin({"demo", empty.uri()});
    EXPECT_EQ(demo.status, 0) << demo.err;
    const CommandResult twice = runTavrolin({"demo", empty.uri()});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("holds project tables already"), std::string::npos) << twice.err;

    // A SQLite project converted with the server's UOM sets, and the server's
    // project with a SQLite file's.
    TempDir dir;
    const std::string file = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", file}).status, 0);
    // Each project is converted with set 3 as stored on the other engine. Both projects are the
    // demo, so the two runs must rewrite the same number of rows.
    const CommandResult fromServer = runTavrolin({"convert", file, "--set", "3", "--uom-db", empty.uri(), "--json"});
    EXPECT_EQ(fromServer.status, 0) << fromServer.err;
    const CommandResult fromFile = runTavrolin({"convert", empty.uri(), "--set", "3", "--uom-db", file, "--json"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(summaryOf(fromServer)["rowsRewritten"], summaryOf(fromFile)["rowsRewritten"]);
}

TEST(CliPostgres, ShowListsRowsByFieldIdOnEveryEngineAndAsStoredWhenAsked) {
    // Stored out of FieldID order, and rewritten by a run, which on a server
    // stores each rewritten row anew.
    ProjectTables t;
    for (int id : {3, 1, 2})
        t.fieldData.push_back({.FieldID = id, .FieldTypeID = 1, .DoubleValue = 1.0 * id, .UOM = "ft"});
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Length", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
    PgProject server(t);
    ProjectFile file(t);
    for (const std::string& project : {server.uri(), file.path()}) {
        ASSERT_EQ(runTavrolin({"convert", project, "--set", "1", "--quiet"}).status, 0);
        const CommandResult shown = runTavrolin({"show", project, "--csv"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        const std::vector<std::string> rows = lines(shown.out);
        // The header and three rows. Line i after the header must begin with "i,"; comparing two
        // characters is enough because the ids have one digit.
        ASSERT_EQ(rows.size(), 4u) << shown.out;
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].substr(0, 2), std::to_string(i) + ",") << project;
        // The limit has to apply after the sort: cut first, the list would show row 3, which was
        // stored first in the file.
        const CommandResult limited = runTavrolin({"show", project, "--csv", "--limit", "1"});
        EXPECT_EQ(lines(limited.out).back().substr(0, 2), "1,") << project;
    }
    const CommandResult stored = runTavrolin({"show", file.path(), "--csv", "--order", "table"});
    EXPECT_EQ(lines(stored.out)[1].substr(0, 2), "3,") << stored.out;
}

TEST(CliPostgres, SetsAreExportedImportedCopiedAndDeletedOnAServerWholeOrNotAtAll) {
    PgProject project({}, false);
    project.psql("DROP TABLE \"TblFieldData\", \"TblFieldLibrary\", \"TblUOMSetDetail\"");
    ASSERT_EQ(runTavrolin({"demo", project.uri()}).status, 0);
    // Gives a set's rows without the set's number, so the text of a copy under another number can
    // equal that of its source. Ordering by ctid, the physical position, makes the order of the
    // rows part of the comparison.
    const auto rowsOf = [&](int set) {
        return project.psql("SELECT \"UOMType\", \"Unit\" FROM \"TblUOMSetDetail\" WHERE \"UOMSetID\" = " +
                            std::to_string(set) + " ORDER BY ctid");
    };
    const std::string all = "SELECT count(*) FROM \"TblUOMSetDetail\"";
    TempDir dir;
    const std::string file = dir.file("set3.json");
    ASSERT_EQ(runTavrolin({"sets", project.uri(), "export", "--set", "3", "--json", "-o", file}).status, 0);
    const CommandResult imported = runTavrolin({"sets", project.uri(), "import", file, "--set", "7"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(rowsOf(7), rowsOf(3));

    // A misspelt unit: refused with its line, nothing written.
    std::string text = readFile(file);
    text.replace(text.find("\"kcal/h\""), 8, "\"kcal/hr\"");
    const std::string misspelt = dir.file("misspelt.json");
    std::ofstream(misspelt) << text;
    const std::string before = project.psql(all);
    const CommandResult refused = runTavrolin({"sets", project.uri(), "import", misspelt, "--set", "8"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(misspelt + ":13: \"kcal/hr\" (type \"Power\") is not in the catalogue"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(project.psql(all), before);

    const CommandResult copied = runTavrolin({"sets", project.uri(), "copy", "--set", "7", "--to", "8"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    // Set 8 was copied from 7, which was imported from the export of 3, so comparing with 3 checks
    // the whole chain.
    EXPECT_EQ(rowsOf(8), rowsOf(3));
    // A copy onto a number that is in use and a delete of a set that is gone are both refused with
    // 2, so neither overwrites nor passes silently.
    EXPECT_EQ(runTavrolin({"sets", project.uri(), "copy", "--set", "3", "--to", "8"}).status, 2);
    const CommandResult deleted = runTavrolin({"sets", project.uri(), "delete", "--set", "7"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(rowsOf(7), "");
    EXPECT_EQ(runTavrolin({"sets", project.uri(), "delete", "--set", "7"}).status, 2);

    // While another transaction writes the table, a write waits its busy
    // timeout and is told that the database is locked; nothing of it is
    // written.
    CDaoDatabase other;
    other.Open(project.uri());
    other.BeginTrans();
    CUOMDefaultsSet held(3, &other);
    held.m_strFilter = L"UOMSetID = 3";
    // The callback does nothing: going through set 3 inside the open transaction is enough to make
    // the copy below wait. The rollback has to come after that command, or there would be nothing
    // to wait for.
    held.ReadRows([] {});
    const CommandResult locked =
        runTavrolin({"sets", project.uri(), "copy", "--set", "3", "--to", "9", "--busy-timeout", "0.2"});
    EXPECT_EQ(locked.status, 3) << locked.err;
    EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
    other.Rollback();
    // Set 9 must have no rows even after the lock is gone, so the copy was given up and not merely
    // put off.
    EXPECT_EQ(rowsOf(9), "");
}

}  // namespace
}  // namespace tavrolin::test
