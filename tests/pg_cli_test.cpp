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

std::vector<std::string> convertArgs(const std::string& name, const RunCase& c) {
    char pressure[64];
    std::snprintf(pressure, sizeof pressure, "%.17g", c.ambientPressure);
    return {"convert", name, "--set", std::to_string(c.set), "--json", "--allow-internal", "--ambient-pressure", pressure};
}

// The summary without the names of the databases, which differ by engine.
nlohmann::json summaryOf(const CommandResult& r) {
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_object()) {
        j.erase("project");
        j.erase("uomDatabase");
    }
    return j;
}

class CliRunCases : public ::testing::TestWithParam<std::size_t> {};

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

INSTANTIATE_TEST_SUITE_P(EveryCase, CliRunCases, ::testing::Range<std::size_t>(0, runCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (char ch : runCases()[info.param].name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A project on the shared cluster with a role that must give its password.
struct PasswordProject {
    static constexpr const char* SECRET = "Open-Sesame-7731";
    PgProject project{runCases()[0].tables, false};
    PasswordProject() {
        project.psql(std::string("CREATE ROLE carol LOGIN PASSWORD '") + SECRET +
                     "'; GRANT ALL ON ALL TABLES IN SCHEMA public TO carol; GRANT CREATE ON DATABASE " +
                     project.database() + " TO carol");
    }
    std::string uri(const std::string& password, const std::string& database = {}) const {
        return "postgresql://carol:" + password + "@/" + (database.empty() ? project.database() : database) +
               "?host=" + project.cluster().socketDir();
    }
};

TEST(CliPostgres, APasswordInTheUriAppearsInNoOutput) {
    PasswordProject p;
    const std::string good = p.uri(PasswordProject::SECRET);
    const std::vector<std::vector<std::string>> commands = {
        {"convert", good, "--set", "4", "--json", "--allow-internal"},
        {"convert", good, "--set", "4", "--dry-run", "--allow-internal"},
        {"convert", good, "--set", "99"},
        {"convert", good, "--set", "4", "--backup", "kept", "--allow-internal", "--json"},
        {"convert", good, "--set", "4", "--backup", "kept", "--allow-internal"},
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
        const CommandResult r = runTavrolin(args);
        SCOPED_TRACE(args[0] + " ... " + args.back());
        EXPECT_EQ(r.out.find(PasswordProject::SECRET), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(PasswordProject::SECRET), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Sesame"), std::string::npos);
        EXPECT_EQ(r.err.find("Sesame"), std::string::npos);
    }
    // The password was good: the commands did their work.
    EXPECT_NE(p.project.psql("SELECT count(*) FROM kept.\"TblFieldData\""), "0\n");
}

TEST(CliPostgres, AServerStoppedMidRunExitsThreeWithAClearMessageAndNoHalfWrittenRow) {
    PgCluster cluster;
    ProjectTables tables{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                         .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}};
    PgProject project(tables, false, cluster);
    project.psql("INSERT INTO \"TblFieldData\" (\"FieldID\", \"FieldTypeID\", \"DoubleValue\", \"UOM\") "
                 "SELECT i, 1, i, 'ft' FROM generate_series(1, 150000) AS i");
    // Stops the server once the run has committed its first rows.
    std::atomic<bool> done{false};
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
    done = true;
    stopper.join();
    ASSERT_FALSE(cluster.running()) << "the run ended before the server was stopped";
    EXPECT_EQ(r.status, 3) << r.err;
    // libpq's word for it depends on what the run was doing when the server went.
    EXPECT_TRUE(r.err.find("server closed the connection") != std::string::npos ||
                r.err.find("connection is lost") != std::string::npos)
        << r.err;
    cluster.restart();
    const std::string counts = project.psql(
        "SELECT count(*) FILTER (WHERE \"UOM\" = 'ft' AND \"DoubleValue\" = \"FieldID\"), "
        "count(*) FILTER (WHERE \"UOM\" = 'm' AND abs(\"DoubleValue\" - \"FieldID\" * 0.3048) < 1e-6 * \"FieldID\"), "
        "count(*) FROM \"TblFieldData\"");
    int asWas = 0, rewritten = 0, all = 0;
    std::sscanf(counts.c_str(), "%d\t%d\t%d", &asWas, &rewritten, &all);
    EXPECT_EQ(all, 150000);
    EXPECT_EQ(asWas + rewritten, all) << counts;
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
    EXPECT_EQ(project.psql("SELECT count(*) FROM \"before run\".\"TblFieldData\" AS b JOIN \"TblFieldData\" AS t "
                           "USING (\"FieldID\") WHERE b.\"UOM\" IS DISTINCT FROM t.\"UOM\""),
              "13\n");
    const auto converted = project.fieldData();
    const CommandResult again =
        runTavrolin({"convert", project.uri(), "--set", "4", "--backup", "before run", "--allow-internal", "--quiet"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("the schema exists already"), std::string::npos) << again.err;
    EXPECT_EQ(project.fieldData(), converted);
}

TEST(CliPostgres, DemoWritesTheProjectOnceAndEitherEngineTakesTheOthersUomSets) {
    PgProject empty({}, false);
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
    const CommandResult fromServer = runTavrolin({"convert", file, "--set", "3", "--uom-db", empty.uri(), "--json"});
    EXPECT_EQ(fromServer.status, 0) << fromServer.err;
    const CommandResult fromFile = runTavrolin({"convert", empty.uri(), "--set", "3", "--uom-db", file, "--json"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(summaryOf(fromServer)["rowsRewritten"], summaryOf(fromFile)["rowsRewritten"]);
}

TEST(CliPostgres, SetsAreExportedImportedCopiedAndDeletedOnAServerWholeOrNotAtAll) {
    PgProject project({}, false);
    project.psql("DROP TABLE \"TblFieldData\", \"TblFieldLibrary\", \"TblUOMSetDetail\"");
    ASSERT_EQ(runTavrolin({"demo", project.uri()}).status, 0);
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
    EXPECT_EQ(rowsOf(8), rowsOf(3));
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
    held.ReadRows([] {});
    const CommandResult locked =
        runTavrolin({"sets", project.uri(), "copy", "--set", "3", "--to", "9", "--busy-timeout", "0.2"});
    EXPECT_EQ(locked.status, 3) << locked.err;
    EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
    other.Rollback();
    EXPECT_EQ(rowsOf(9), "");
}

}  // namespace
}  // namespace tavrolin::test
