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
#include "support/RandomProject.h"
#include "support/RunCases.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/ProjectView.h"
#include "tavrolin/Units.h"

namespace tavrolin::test {
namespace {

using Rows = std::vector<std::vector<SqlValue>>;

// Renders one cell for a failure message. Seventeen significant digits give two different doubles
// different texts, and the "(real)" suffix tells the double 1 from the integer 1, since both print
// as "1". A blob shows only its kind.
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
    // The copy is taken before the view exists, so the run starts from the same stored rows as the
    // view. Overwriting is needed because one test compares the same project several times, and
    // each call uses the same copy name.
    const std::string converted = project + ".converted";
    std::filesystem::copy_file(project, converted, std::filesystem::copy_options::overwrite_existing);

    ProjectViewRequest view;
    view.project = project;
    view.setId = set;
    view.ambientPressure = ambientPressure;
    view.name = name;
    const ProjectViewResult made = createProjectView(view);
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, so they do not
    // compile in a function that answers a number.
    EXPECT_TRUE(made.ok()) << made.errorLine;

    ConvertRequest run;
    run.project = converted;
    run.setId = set;
    run.ambientPressure = ambientPressure;
    run.allowInternal = true;
    const ConvertResult result = runConvertJob(run);
    EXPECT_TRUE(result.ok()) << result.errorLine;

    ExtensionDb db(project);
    // The view is read by the name the result gives back, so an empty name in the request works
    // too. No ORDER BY here: rows are paired by position below, so the view itself has to yield
    // them in the table's rowid order.
    const Rows seen = db.query("SELECT * FROM \"" + made.name + "\"");
    // Attaching the converted copy lets one connection read both databases. The "run." prefix then
    // picks the copy's table, not the table of the same name in the project.
    db.query("ATTACH " + std::string("'") + converted + "' AS run");
    const Rows written = db.query("SELECT * FROM run.\"TblFieldData\" ORDER BY rowid");
    EXPECT_EQ(seen.size(), written.size());
    long long differing = 0;
    // The loops stop at the shorter side so that a missing row or column is not read past its end.
    // Such a mismatch is reported by the size checks and is not part of the count returned.
    for (std::size_t r = 0; r < std::min(seen.size(), written.size()); ++r) {
        EXPECT_EQ(seen[r].size(), written[r].size());
        for (std::size_t c = 0; c < std::min(seen[r].size(), written[r].size()); ++c) {
            if (sameBits(seen[r][c], written[r][c])) continue;
            // Only the first ten differing cells are printed, but counting goes on: with 12
            // differences the log has ten messages and the caller's comparison with 0 shows 12.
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
        // The views stay in demo.db from one round to the next, so each needs a name of its own.
        // The same holds for the second view of set 3 below, made at another ambient pressure.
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
        // The trial run converts a copy, because compareViewAndRun needs the case's own file still
        // unconverted.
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
    // Guards against passing by skipping: at most three cases may be refused, so 20 cases need at
    // least 17 comparisons. The cast keeps the subtraction signed; in size_t a table of two cases
    // would wrap to a huge number.
    EXPECT_GE(compared, static_cast<int>(runCases().size()) - 3);
}

TEST(SqlView, EqualsTheRunOnARandomProjectOfAHundredThousandRows) {
    TempDir dir;
    const std::string project = dir.file("random.db");
    writeRandomProject(project, 100000, 29);
    // The pressure differs from the standard 101325, so a side that ignored the request and used
    // the standard value would differ in any gauge row.
    EXPECT_EQ(compareViewAndRun(project, 5, 96123.5), 0);
}

TEST(SqlView, CreateRefusesATakenNameAndWritesNothing) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    // SQLite compares identifiers without regard to case, so this lower-case table already
    // occupies the default view name for set 3, which the refusal spells as TblFieldData_Set3.
    ExtensionDb(demo).query("CREATE TABLE \"tblfielddata_set3\"(x)");
    const CommandResult r = runTavrolin({"sql", "view", demo, "--set", "3", "--create"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a table named \"TblFieldData_Set3\" exists"), std::string::npos) << r.err;
    EXPECT_EQ(ExtensionDb(demo).value("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), SqlValue(0));

    // The same project and set go through under another name, which shows that only the name was
    // refused.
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
    // The doubled apostrophe is stored as a single one, which would end the literal if the set's
    // text were pasted unquoted into the view. The second row gives Temperature a unit that itself
    // holds a double quote.
    ExtensionDb(demo).query(
        "INSERT INTO \"TblUOMSetDetail\" VALUES (9, 'Temperature''); DROP TABLE \"TblFieldData\"; --', 'C'),"
        " (9, 'Temperature', 'F\"'), (9, 'Length', 'mm')");
    const std::string name = "v\"; DROP TABLE \"TblFieldLibrary\"; --";
    const CommandResult r = runTavrolin({"sql", "view", demo, "--set", "9", "--create", "--name", name});
    EXPECT_EQ(r.status, 0) << r.err;
    ExtensionDb db(demo);
    // The demo's three tables must all remain; either DROP, if it ran, would leave two.
    EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), SqlValue(3));
    std::string quotedName = "\"";
    // A double quote inside an SQL identifier is written twice, so v"; becomes "v""; within the
    // outer quotes.
    for (char c : name) quotedName += c == '"' ? std::string("\"\"") : std::string(1, c);
    quotedName += "\"";
    // The expected count comes from the stored data: rows whose field type has the basis
    // Temperature and which hold a double or a long value. A row with neither is not expected to
    // show the set's unit.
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
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Without --name the view is called after the set.
    EXPECT_EQ(printed.out.rfind("CREATE VIEW \"TblFieldData_Set2\" AS\n", 0), 0u) << printed.out;
    // The statement printed makes the same view as --create.
    ExtensionDb db(demo);
    // This statement would fail if the view already existed, so it also shows that printing
    // without --create left the project unchanged.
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
        // The third argument labels the failure, so each case needs at least three arguments.
        EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    const std::string notProject = dir.file("other.db");
    // A readable SQLite database without the project's tables, so the refusal has to come from its
    // content and not from opening the file.
    ExtensionDb(notProject).query("CREATE TABLE t(x)");
    const CommandResult r = runTavrolin({"sql", "view", notProject, "--set", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not a project database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavrolin::test
