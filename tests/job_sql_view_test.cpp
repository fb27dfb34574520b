// The view of a project in a UOM set (`tavrolin sql view`) against what a run
// into the same set writes: equal in every column of every row, bit for bit,
// on the demo project, the table of run cases and a random project that walks
// every rule of the run; and the command's own refusals.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ExtensionDb.h"
#include "support/ProjectFile.h"
#include "support/RunCases.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/ProjectView.h"
#include "tavrolin/Units.h"

namespace tavrolin::test {
namespace {

using Rows = std::vector<std::vector<SqlValue>>;

std::string shown(const SqlValue& v) {
    if (v.isNull()) return "NULL";
    if (const auto* i = std::get_if<std::int64_t>(&v.value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v.value)) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *d);
        return std::string(text) + " (real)";
    }
    if (const auto* s = std::get_if<std::string>(&v.value)) return "'" + *s + "'";
    return "blob";
}

// Makes the view in `project`, converts a copy made before it and compares
// the two, row by row in the table's order. Answers how many cells differ.
long long compareViewAndRun(const std::string& project, std::int32_t set, double ambientPressure,
                            const std::string& name = {}) {
    const std::string converted = project + ".converted";
    std::filesystem::copy_file(project, converted, std::filesystem::copy_options::overwrite_existing);

    ProjectViewRequest view;
    view.project = project;
    view.setId = set;
    view.ambientPressure = ambientPressure;
    view.name = name;
    const ProjectViewResult made = createProjectView(view);
    EXPECT_TRUE(made.ok()) << made.errorLine;

    ConvertRequest run;
    run.project = converted;
    run.setId = set;
    run.ambientPressure = ambientPressure;
    run.allowInternal = true;
    const ConvertResult result = runConvertJob(run);
    EXPECT_TRUE(result.ok()) << result.errorLine;

    ExtensionDb db(project);
    const Rows seen = db.query("SELECT * FROM \"" + made.name + "\"");
    db.query("ATTACH " + std::string("'") + converted + "' AS run");
    const Rows written = db.query("SELECT * FROM run.\"TblFieldData\" ORDER BY rowid");
    EXPECT_EQ(seen.size(), written.size());
    long long differing = 0;
    for (std::size_t r = 0; r < std::min(seen.size(), written.size()); ++r) {
        EXPECT_EQ(seen[r].size(), written[r].size());
        for (std::size_t c = 0; c < std::min(seen[r].size(), written[r].size()); ++c) {
            if (sameBits(seen[r][c], written[r][c])) continue;
            if (++differing <= 10)
                ADD_FAILURE() << "row " << r + 1 << ", column " << c + 1 << ": the view shows " << shown(seen[r][c])
                              << ", the run wrote " << shown(written[r][c]);
        }
    }
    return differing;
}

TEST(SqlView, EqualsTheRunOnTheDemoProjectInEachSet) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    for (std::int32_t set : {1, 2, 3}) {
        SCOPED_TRACE("set " + std::to_string(set));
        EXPECT_EQ(compareViewAndRun(demo, set, 101325.0, "Demo_Set" + std::to_string(set)), 0);
    }
    // The gauge rows follow the ambient pressure written into the view.
    EXPECT_EQ(compareViewAndRun(demo, 3, 87500.0, "Demo_Mountain"), 0);
}

TEST(SqlView, EqualsTheRunInEveryRunCase) {
    int compared = 0;
    for (const RunCase& c : runCases()) {
        SCOPED_TRACE(c.name);
        ProjectFile file(c.tables);
        // A project the job refuses to read (a stored value its bindings
        // cannot hold) is written by no run: there is nothing to compare.
        ConvertRequest probe;
        probe.project = file.sibling("probe.db");
        std::filesystem::copy_file(file.path(), probe.project);
        probe.setId = c.set;
        probe.ambientPressure = c.ambientPressure;
        probe.allowInternal = true;
        const ConvertResult tried = runConvertJob(probe);
        if (!tried.ok()) continue;
        EXPECT_EQ(compareViewAndRun(file.path(), c.set, c.ambientPressure), 0);
        ++compared;
    }
    EXPECT_GE(compared, static_cast<int>(runCases().size()) - 3);
}

// A project of many rows drawn at random from every path of a run: any
// catalogue unit, names the catalogue lacks, "Percent" in any case, empty
// and NULL units, NULL values, the no-value mark, integers, refined types,
// field types missing from the library, repeated in it, without a UOM type,
// a set with repeated types in other letter cases, missing types and units
// the catalogue lacks, and a NULL field type id (read as 0).
void writeRandomProject(const std::string& path, int rows, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const std::vector<UnitInfo> units = catalogueUnits();
    std::vector<std::string> names;
    for (const UnitInfo& u : units) names.push_back(u.name);
    for (const char* odd : {"PERCENT", "percent", "", "no such unit", "Vessel-Volume", "Bed Volume", "% max", "F ", "c"})
        names.push_back(odd);
    const std::vector<std::string> types = {"Temperature", "Pressure",  "GaugePressure", "Amount",  "AmtAndPct",
                                            "Flow Rate",   "flow rate", "Length",        "Energy",  "Time",
                                            "Power",       "Mass",      "Volume",        "Unknown", ""};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto exec = [&](const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    exec("CREATE TABLE \"TblFieldData\" (\"FieldID\" INTEGER, \"GroupID\" INTEGER, \"SubGroupIndex\" INTEGER,"
         " \"FieldTypeID\" INTEGER, \"DoubleValue\" REAL, \"LongValue\" INTEGER, \"UOM\" TEXT, \"StringValue\" TEXT,"
         " \"OpFieldID\" INTEGER);"
         "CREATE TABLE \"TblFieldLibrary\" (\"FieldTypeID\" INTEGER, \"FieldName\" TEXT, \"UOMBasis\" TEXT,"
         " \"FieldType\" TEXT);"
         "CREATE TABLE \"TblUOMSetDetail\" (\"UOMSetID\" INTEGER, \"UOMType\" TEXT, \"Unit\" TEXT);"
         "BEGIN");
    sqlite3_stmt* st = nullptr;
    auto prepare = [&](const char* sql) { ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK); };
    // The library: 60 types, 0 among them; the first ten ids again at the end
    // with other types, which a run never uses.
    prepare("INSERT INTO \"TblFieldLibrary\" VALUES (?1, 'f', ?2, 'Double')");
    std::vector<std::string> typeOf(60);
    for (int round = 0; round < 2; ++round)
        for (int id = 0; id < (round == 0 ? 60 : 10); ++id) {
            sqlite3_bind_int(st, 1, id);
            const std::string& type = types[pick(types.size())];
            if (pick(20) == 0)
                sqlite3_bind_null(st, 2);
            else
                sqlite3_bind_text(st, 2, type.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    // The set: a unit for most refined types, some twice in other cases.
    prepare("INSERT INTO \"TblUOMSetDetail\" VALUES (5, ?1, ?2)");
    const std::vector<std::string> setTypes = {"Temperature", "PRESSURE", "GaugePressure", "Mass",     "Mole",
                                               "Volume",      "massflowrate", "MoleFlowRate", "Length", "Energy",
                                               "Power",       "Pressure", "temperature", "Unknown", "Amount"};
    for (const std::string& type : setTypes) {
        sqlite3_bind_text(st, 1, type.c_str(), -1, SQLITE_TRANSIENT);
        const std::string& unit = names[pick(names.size())];
        sqlite3_bind_text(st, 2, unit.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    prepare("INSERT INTO \"TblFieldData\" VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, 's', NULL)");
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < rows; ++i) {
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_int(st, 2, i % 97);
        if (pick(50) == 0)
            sqlite3_bind_null(st, 3);
        else
            sqlite3_bind_int(st, 3, static_cast<int>(pick(64)));  // 60 to 63 are not in the library
        const std::size_t shape = pick(20);
        const double v = mantissa(random) * std::pow(10.0, static_cast<double>(pick(12)) - 3);
        if (shape == 0)
            sqlite3_bind_double(st, 4, 1e35);
        else if (shape < 4)
            sqlite3_bind_null(st, 4);
        else
            sqlite3_bind_double(st, 4, v);
        if (shape == 1 || shape == 2 || pick(10) == 0)
            sqlite3_bind_int(st, 5, static_cast<int>(v * 1000));
        else if (shape == 3 && pick(2) == 0)
            sqlite3_bind_int(st, 5, 2147483000);  // too large once converted into a smaller unit
        else
            sqlite3_bind_null(st, 5);
        if (pick(40) == 0)
            sqlite3_bind_null(st, 6);
        else
            sqlite3_bind_text(st, 6, names[pick(names.size())].c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec("COMMIT");
    sqlite3_close(db);
}

TEST(SqlView, EqualsTheRunOnARandomProjectOfAHundredThousandRows) {
    TempDir dir;
    const std::string project = dir.file("random.db");
    writeRandomProject(project, 100000, 29);
    EXPECT_EQ(compareViewAndRun(project, 5, 96123.5), 0);
}

TEST(SqlView, CreateRefusesATakenNameAndWritesNothing) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    ExtensionDb(demo).query("CREATE TABLE \"tblfielddata_set3\"(x)");
    const CommandResult r = runTavrolin({"sql", "view", demo, "--set", "3", "--create"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a table named \"TblFieldData_Set3\" exists"), std::string::npos) << r.err;
    EXPECT_EQ(ExtensionDb(demo).value("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), SqlValue(0));

    const CommandResult made = runTavrolin({"sql", "view", demo, "--set", "3", "--create", "--name", "Metric"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ExtensionDb(demo).value("SELECT count(*) FROM \"Metric\""),
              ExtensionDb(demo).value("SELECT count(*) FROM \"TblFieldData\""));
}

// A name from outside is one quoted identifier, and a set's text one quoted
// literal: neither changes what the statement does.
TEST(SqlView, HostileNamesAndSetTextStayWhatTheyAre) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    ExtensionDb(demo).query(
        "INSERT INTO \"TblUOMSetDetail\" VALUES (9, 'Temperature''); DROP TABLE \"TblFieldData\"; --', 'C'),"
        " (9, 'Temperature', 'F\"'), (9, 'Length', 'mm')");
    const std::string name = "v\"; DROP TABLE \"TblFieldLibrary\"; --";
    const CommandResult r = runTavrolin({"sql", "view", demo, "--set", "9", "--create", "--name", name});
    EXPECT_EQ(r.status, 0) << r.err;
    ExtensionDb db(demo);
    EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), SqlValue(3));
    std::string quotedName = "\"";
    for (char c : name) quotedName += c == '"' ? std::string("\"\"") : std::string(1, c);
    quotedName += "\"";
    EXPECT_EQ(db.value("SELECT count(*) FROM " + quotedName + " WHERE \"UOM\" = 'F\"'"),
              db.value("SELECT count(*) FROM \"TblFieldData\" d JOIN \"TblFieldLibrary\" l USING (\"FieldTypeID\") "
                       "WHERE l.\"UOMBasis\" = 'Temperature' AND (\"DoubleValue\" IS NOT NULL OR \"LongValue\" IS NOT NULL)"));
}

TEST(SqlView, TheCommandPrintsTheStatementAndRefusesWhatItCannotRead) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    const CommandResult printed = runTavrolin({"sql", "view", demo, "--set", "2"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out.rfind("CREATE VIEW \"TblFieldData_Set2\" AS\n", 0), 0u) << printed.out;
    // The statement printed makes the same view as --create.
    ExtensionDb db(demo);
    db.query(printed.out);
    EXPECT_EQ(db.value("SELECT count(*) FROM \"TblFieldData_Set2\" WHERE \"UOM\" = 'psia'"), SqlValue(36));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"sql", "view", demo, "--set", "77"}, 2, "77"},
        {{"sql", "view", dir.file("none.db"), "--set", "3"}, 2, "no such file"},
        {{"sql", "view", dir.path(), "--set", "3"}, 2, "folder"},
        {{"sql", "view", demo}, 2, "view needs --set ID"},
        {{"sql", "view", demo, "--set", "3", "--ambient-pressure", "0"}, 2, "ambient pressure"},
        {{"sql", "install", demo}, 2, "is not a postgresql:// URI"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runTavrolin(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    const std::string notProject = dir.file("other.db");
    ExtensionDb(notProject).query("CREATE TABLE t(x)");
    const CommandResult r = runTavrolin({"sql", "view", notProject, "--set", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not a project database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavrolin::test
