// The conversions as plain SQL and PL/pgSQL functions on the suite's own
// PostgreSQL server, installed by a role without superuser through
// `tavrolin sql install`: every unit of the catalogue converts bit for bit as
// the library does, installing again upgrades, a schema name from outside
// stays one name, a schema of the user's own is never taken, and uninstall
// removes it all.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/PgCluster.h"
#include "support/ProjectFile.h"
#include "support/RandomProject.h"
#include "support/RunCases.h"
#include "tavrolin/Units.h"
#include "units/Conversion.h"

namespace tavrolin::test {
namespace {

// A database and a role that may create in it and nothing more.
struct PgUser {
    PgCluster& cluster = PgCluster::shared();
    std::string database = cluster.createDatabase();
    std::string role = "u_" + database;
    // The cluster asks roles other than its own for a password; this one is
    // made up for the test and lives as long as its database.
    std::string password = "pw_" + database;
    PgUser() {
        cluster.psql(database, "CREATE ROLE \"" + role + "\" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD '" + password +
                               "';"
                               "GRANT CREATE ON DATABASE \"" + database + "\" TO \"" + role + "\";");
    }
    std::string uri() const {
        return "postgresql:///" + database + "?host=" + cluster.socketDir() + "&user=" + role + "&password=" + password;
    }
    std::string psql(const std::string& sql) const { return cluster.psql(database, sql); }
    // The error psql tells for `sql` run as the role, or "" when it succeeds.
    std::string error(const std::string& sql) const {
        const CommandResult r = runCommand({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", uri(),
                                            "-c", sql});
        return r.status == 0 ? std::string() : r.err;
    }
};

std::vector<std::string> rowsOf(const std::string& text) { return lines(text); }

double parsed(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(PgSqlFunctions, ARoleWithoutSuperuserInstallsThemAndEveryUnitConvertsAsTheLibraryDoes) {
    PgUser pg;
    EXPECT_EQ(pg.psql("SELECT rolsuper FROM pg_roles WHERE rolname = '" + pg.role + "'"), "f\n");
    const CommandResult installed = runTavrolin({"sql", "install", pg.uri(), "--schema", "units_here"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(pg.psql("SELECT count(*) FROM units_here.units"), "590\n");
    EXPECT_EQ(pg.psql("SELECT nspowner::regrole FROM pg_namespace WHERE nspname = 'units_here'"), pg.role + "\n");

    // The last four come near the edges of a double, where the server's
    // arithmetic refuses what IEEE rounds to a zero or an infinity.
    const std::vector<double> values = {73.25, -1e-7, 4e12, 0.0, 5e-324, -1e-310, 1e308, -1e300};
    std::string sql = "SELECT u.name, v, units_here.to_internal(v, u.name), units_here.from_internal(v, u.name), "
                      "units_here.to_internal(v, u.name, 95000.5) FROM units_here.units AS u, "
                      "(VALUES (73.25::float8), (-1e-7), (4e12), (0), (5e-324), (-1e-310), (1e308), (-1e300)) AS t(v) "
                      "ORDER BY u.\"index\", v";
    const std::vector<std::string> rows = rowsOf(pg.psql(sql));
    ASSERT_EQ(rows.size(), 590u * values.size());
    int checked = 0;
    for (const std::string& row : rows) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        for (std::size_t tab; (tab = row.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(row.substr(at, tab - at));
        cells.push_back(row.substr(at));
        ASSERT_EQ(cells.size(), 5u) << row;
        const CString unit = CString::fromUtf8(cells[0]);
        const double v = parsed(cells[1]);
        SCOPED_TRACE(cells[0] + " " + cells[1]);
        EXPECT_TRUE(same(parsed(cells[2]), userToInternal(unit, v, 1.0, 1.0))) << cells[2];
        EXPECT_TRUE(same(parsed(cells[3]), internalToUser(unit, v, 1.0, 1.0))) << cells[3];
        ConversionOptions gauge;
        gauge.ambientPressure = 95000.5;
        try {
            EXPECT_TRUE(same(parsed(cells[4]), convertValue(v, cells[0], "", gauge))) << cells[4];
        } catch (const ResultNotFiniteError&) {
            EXPECT_TRUE(std::isinf(parsed(cells[4]))) << cells[4];
        }
        ++checked;
    }
    EXPECT_EQ(checked, 590 * 8);

    // convert follows `tavrolin value`, molar forms included.
    struct Case {
        std::string call;
        double expected;
    };
    ConversionOptions mm;
    mm.molarMass = 18.015;
    ConversionOptions md;
    md.molarMass = 1.0;
    md.molarDensity = 41.6;
    ConversionOptions heavy;
    heavy.molarMass = 1e10;
    ConversionOptions ambient;
    ambient.ambientPressure = 87000.5;
    const std::vector<Case> cases = {
        {"units_here.convert(212, 'F', 'C')", convertValue(212, "F", "C")},
        {"units_here.convert(14.7, 'PSIG', 'bar(g)', 87000.5)", convertValue(14.7, "psig", "bar(g)", ambient)},
        {"units_here.convert(1, 'kg', 'kmole', 101325, 18.015)", convertValue(1, "kg", "kmole", mm)},
        {"units_here.convert(100, 'kg/h', 'lb/h', 101325, 18.015)", convertValue(100, "kg/h", "lb/h", mm)},
        {"units_here.convert(2, 'Cubic m', 'kmole', 101325, 1, 41.6)", convertValue(2, "Cubic m", "kmole", md)},
        {"units_here.convert(12.5, 'SCMH', 'kmole/h')", convertValue(12.5, "SCMH", "kmole/h")},
        {"units_here.convert(1e35, 'nope', 'C')", 1e35},
        {"units_here.convert(5e-324, 'mm', 'm')", convertValue(5e-324, "mm", "m")},
        {"units_here.convert(-4e-322, 'kg', 'kmole', 101325, 1e10)", convertValue(-4e-322, "kg", "kmole", heavy)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(parsed(pg.psql("SELECT " + c.call)), c.expected)) << c.call << " " << pg.psql("SELECT " + c.call);
    EXPECT_EQ(pg.psql("SELECT units_here.convert(NULL, 'F', 'C') IS NULL, units_here.to_internal(1, NULL) IS NULL"),
              "t\tt\n");

    // Bad calls are errors with the library's words.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"SELECT units_here.convert(1, 'degF', 'C')", "\"degF\" is not in the catalogue"},
        {"SELECT units_here.convert(1, 'F', 'kg')", "cannot convert \"F\" (Temperature) into \"kg\" (Mass)"},
        {"SELECT units_here.convert(1, 'kg', 'kmole')", "needs the molar mass (kg/kmole, above 0)"},
        {"SELECT units_here.to_internal(1, 'degF')",
         "Could not convert user units to internal units.  Unit String = \"degF\""},
        {"SELECT units_here.from_internal(1, 'psig', 0)", "ambient_pa must be a positive number of Pa"},
        {"SELECT units_here.convert(1e308, 'm', 'micron')", "1e+308 \"m\" is not a finite number in \"micron\""},
    };
    for (const auto& [call, text] : errors) {
        const std::string told = pg.error(call);
        EXPECT_NE(told.find(text), std::string::npos) << call << ": " << told;
    }
}

TEST(PgSqlFunctions, InstallingAgainUpgradesAndUninstallRemovesItAll) {
    PgUser pg;
    ASSERT_EQ(runTavrolin({"sql", "install", pg.uri()}).status, 0);
    // An older install: another version, a function it no longer has, a
    // catalogue that differs.
    pg.psql("UPDATE tavrolin.tavrolin_version SET version = '0.0.1';"
            "DELETE FROM tavrolin.units WHERE \"index\" > 10;"
            "DROP FUNCTION tavrolin.convert(float8, text, text, float8, float8, float8);"
            "CREATE FUNCTION tavrolin.convert(float8, text) RETURNS float8 LANGUAGE sql AS 'SELECT 0::float8';");
    const CommandResult again = runTavrolin({"sql", "install", pg.uri()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(pg.psql("SELECT version FROM tavrolin.tavrolin_version"), "0.1.0\n");
    EXPECT_EQ(pg.psql("SELECT count(*) FROM tavrolin.units"), "590\n");
    EXPECT_EQ(pg.psql("SELECT count(*) FROM pg_proc WHERE proname = 'convert' AND pronamespace = 'tavrolin'::regnamespace"),
              "1\n");

    const CommandResult removed = runTavrolin({"sql", "uninstall", pg.uri()});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(pg.psql("SELECT count(*) FROM pg_namespace WHERE nspname = 'tavrolin'"), "0\n");
    const CommandResult twice = runTavrolin({"sql", "uninstall", pg.uri()});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("holds no tavrolin functions"), std::string::npos) << twice.err;
}

TEST(PgSqlFunctions, ASchemaNameFromOutsideStaysOneNameAndAUsersSchemaIsNeverTaken) {
    PgUser pg;
    pg.psql("CREATE TABLE keep(x int); INSERT INTO keep VALUES (1); GRANT ALL ON keep TO \"" + pg.role + "\";");
    const std::string hostile = "x\"; DROP TABLE keep; --$f$' $$";
    const CommandResult r = runTavrolin({"sql", "install", pg.uri(), "--schema", hostile});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg.psql("SELECT count(*) FROM keep"), "1\n");
    EXPECT_EQ(pg.psql("SELECT count(*) FROM pg_namespace WHERE nspname = 'x\"; DROP TABLE keep; --$f$'' $$'"), "1\n");
    EXPECT_EQ(pg.psql("SELECT \"x\"\"; DROP TABLE keep; --$f$' $$\".convert(0, 'C', 'K')"), "273.15\n");
    EXPECT_EQ(runTavrolin({"sql", "uninstall", pg.uri(), "--schema", hostile}).status, 0);
    EXPECT_EQ(pg.psql("SELECT count(*) FROM keep"), "1\n");

    // A schema that holds the user's own tables is refused, and keeps them.
    pg.psql("CREATE SCHEMA mine AUTHORIZATION \"" + pg.role + "\"; CREATE TABLE mine.units(x int);");
    const CommandResult taken = runTavrolin({"sql", "install", pg.uri(), "--schema", "mine"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_NE(taken.err.find("holds tables or functions of its own"), std::string::npos) << taken.err;
    EXPECT_EQ(pg.psql("SELECT count(*) FROM mine.units"), "0\n");
    EXPECT_EQ(runTavrolin({"sql", "install", pg.uri(), "--schema", std::string(64, 's')}).status, 2);
    EXPECT_EQ(runTavrolin({"sql", "install", pg.uri(), "--schema", ""}).status, 2);
}

// Copies the SQLite project `file` into two new databases of the server, has
// a role without superuser install the functions and make the view of set
// `set` in one, converts the other, and answers whether the view shows every
// row the run wrote, every column's text (float8 in its shortest exact form)
// the same.
void expectViewEqualsRunOnServer(const std::string& file, std::int32_t set, double ambient) {
    PgUser view;
    PgCluster& cluster = view.cluster;
    const std::string runDb = cluster.createDatabase();
    for (const std::string& db : {view.database, runDb}) {
        const CommandResult copied = runTavrolin({"copy", file, cluster.uri(db), "--quiet"});
        ASSERT_EQ(copied.status, 0) << copied.err;
    }
    view.psql("GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"" + view.role + "\";"
              "GRANT CREATE ON SCHEMA public TO \"" + view.role + "\";");
    const CommandResult installed = runTavrolin({"sql", "install", view.uri()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    char amb[40];
    std::snprintf(amb, sizeof amb, "%.17g", ambient);
    const CommandResult made = runTavrolin(
        {"sql", "view", view.uri(), "--set", std::to_string(set), "--ambient-pressure", amb, "--create", "--name", "v"});
    ASSERT_EQ(made.status, 0) << made.err;
    const CommandResult run = runTavrolin({"convert", cluster.uri(runDb), "--set", std::to_string(set),
                                           "--ambient-pressure", amb, "--allow-internal", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string order = " ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9";
    const std::vector<std::string> seen = lines(view.psql("SELECT * FROM v" + order));
    const std::vector<std::string> written = lines(cluster.psql(runDb, "SELECT * FROM \"TblFieldData\"" + order));
    ASSERT_EQ(seen.size(), written.size());
    int differing = 0;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != written[i] && ++differing <= 10)
            ADD_FAILURE() << "the view shows [" << seen[i] << "], the run wrote [" << written[i] << "]";
    EXPECT_EQ(differing, 0);
}

TEST(PgSqlFunctions, TheViewOfADemoProjectOnTheServerEqualsTheRunThere) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    for (std::int32_t set : {1, 2, 3}) {
        SCOPED_TRACE("set " + std::to_string(set));
        expectViewEqualsRunOnServer(demo, set, set == 3 ? 87500.25 : 101325.0);
    }
    // Without the functions there is no view; a name that is taken is refused.
    PgUser pg;
    ASSERT_EQ(runTavrolin({"copy", demo, pg.cluster.uri(pg.database), "--quiet"}).status, 0);
    const CommandResult missing = runTavrolin({"sql", "view", pg.cluster.uri(pg.database), "--set", "3", "--create"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("holds no tavrolin functions"), std::string::npos) << missing.err;
    ASSERT_EQ(runTavrolin({"sql", "install", pg.cluster.uri(pg.database)}).status, 0);
    const CommandResult taken =
        runTavrolin({"sql", "view", pg.cluster.uri(pg.database), "--set", "3", "--create", "--name", "TblFieldLibrary"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_NE(taken.err.find("exists; choose another name"), std::string::npos) << taken.err;
    const CommandResult printed = runTavrolin({"sql", "view", pg.cluster.uri(pg.database), "--set", "3"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out.rfind("CREATE VIEW \"TblFieldData_Set3\" AS", 0), 0u);
    EXPECT_EQ(pg.psql("SELECT count(*) FROM pg_views WHERE viewname = 'TblFieldData_Set3'"), "0\n");
}

// What `sql view` advises and refuses follows the project's engine: on
// SQLite the view is read with the extension loaded and takes a name of any
// length; on PostgreSQL it stands on the functions installed, and a name
// longer than the server keeps whole is refused.
TEST(PgSqlFunctions, TheViewsAdviceAndLimitsFollowTheProjectsEngine) {
    TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    PgUser pg;
    const std::string server = pg.cluster.uri(pg.database);
    ASSERT_EQ(runTavrolin({"copy", demo, server, "--quiet"}).status, 0);
    const CommandResult missing = runTavrolin({"sql", "view", server, "--set", "3", "--create"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("(with 'tavrolin sql install URI', or --schema)"), std::string::npos) << missing.err;
    ASSERT_EQ(runTavrolin({"sql", "install", server}).status, 0);

    const std::string extension = "(read it with the extension libtavrolin_sqlite loaded)";
    struct Case {
        std::string project, name;
        int status;
        std::string said, notSaid;
    };
    const Case cases[] = {
        {demo, "v", 0, "Created view v in " + demo + " " + extension, "sql install"},
        {server, "v", 0, "Created view v in ", "libtavrolin_sqlite"},
        {demo, std::string(64, 'a'), 0, extension, "bytes long"},
        {server, std::string(63, 'b'), 0, "Created view " + std::string(63, 'b'), "libtavrolin_sqlite"},
        {server, std::string(64, 'c'), 2, "a view's name on PostgreSQL is at most 63 bytes long", "sql install"},
        {dir.file("none.db"), "v", 2, "no such file", "sql install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project + " " + c.name);
        const CommandResult r = runTavrolin({"sql", "view", c.project, "--set", "3", "--create", "--name", c.name});
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string told = r.out + r.err;
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        EXPECT_EQ(told.find(c.notSaid), std::string::npos) << told;
    }
    EXPECT_EQ(pg.psql("SELECT count(*) FROM pg_views WHERE length(viewname) >= 63"), "1\n");
}

TEST(PgSqlFunctions, TheViewOfARandomProjectOnTheServerEqualsTheRunThere) {
    TempDir dir;
    const std::string project = dir.file("random.db");
    writeRandomProject(project, 100000, 31);
    expectViewEqualsRunOnServer(project, 5, 96123.5);
}

// Values around the magnitudes where the view stops taking the four
// operations straight and tests each step for overflow or underflow (from
// the least subnormal up to the largest double and infinity, the marker
// among them), in units whose
// factors grow and shrink a value, with offsets, gauge rows, a spelling of
// another case and integers at the edges of their range.
TEST(PgSqlFunctions, TheViewOfValuesOfEveryMagnitudeOnTheServerEqualsTheRun) {
    const double big = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {0.0,    -0.0,   1.5,    -2.75e-300, 1e29,   -1e30,    1e30,   1.0000000000000002e30,
                                        -1e31,  1e34,   1e35,   -1e35,      1e36,   1e300,    -1e305, 1.7e305,
                                        1e306,  1e308,  big,    -big,       inf,    -inf,     5e-324, -5e-324,
                                        1e-320, 2.2250738585072014e-308,    -1e-295, 1e-250, 1e-200, 9.9e-201};
    const std::vector<std::pair<std::int64_t, const char*>> units = {
        {1, "F"}, {1, "K"}, {2, "km"}, {2, "mm"}, {2, "MM"}, {2, "Km"}, {2, "furlong"}, {2, "micron"}, {3, "psig"}, {3, "kPa"}};
    ProjectTables tables;
    tables.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "T", .UOMBasis = "Temperature"},
                           {.FieldTypeID = 2, .FieldName = "L", .UOMBasis = "Length"},
                           {.FieldTypeID = 3, .FieldName = "P", .UOMBasis = "GaugePressure"}};
    tables.uomSets = {{.UOMSetID = 1, .UOMType = "Temperature", .Unit = "R"},
                      {.UOMSetID = 1, .UOMType = "Length", .Unit = "mm"},
                      {.UOMSetID = 1, .UOMType = "GaugePressure", .Unit = "bar(g)"},
                      {.UOMSetID = 2, .UOMType = "Temperature", .Unit = "C"},
                      {.UOMSetID = 2, .UOMType = "Length", .Unit = "km"},
                      {.UOMSetID = 2, .UOMType = "GaugePressure", .Unit = "psig"}};
    std::int64_t id = 0;
    for (const auto& [type, unit] : units) {
        for (double v : values)
            tables.fieldData.push_back({.FieldID = ++id, .FieldTypeID = type, .DoubleValue = v, .UOM = unit});
        for (std::int64_t v : {0LL, 7LL, -7LL, 2147483647LL, -2147483648LL, 123456789LL})
            tables.fieldData.push_back({.FieldID = ++id, .FieldTypeID = type, .LongValue = v, .UOM = unit});
    }
    ProjectFile file(tables);
    for (std::int32_t set : {1, 2}) {
        SCOPED_TRACE("set " + std::to_string(set));
        expectViewEqualsRunOnServer(file.path(), set, set == 1 ? 101325.0 : 93000.5);
    }
}

TEST(PgSqlFunctions, TheViewEqualsTheRunOnTheServerInEveryRunCase) {
    for (const RunCase& c : runCases()) {
        SCOPED_TRACE(c.name);
        ProjectFile file(c.tables);
        // A project the job refuses to read is written by no run.
        const CommandResult probe =
            runTavrolin({"convert", file.path(), "--set", std::to_string(c.set), "--allow-internal", "--dry-run",
                         "--quiet"});
        if (probe.status != 0) continue;
        expectViewEqualsRunOnServer(file.path(), c.set, c.ambientPressure);
    }
}

}  // namespace
}  // namespace tavrolin::test
