// The SQLite extension's functions, loaded with sqlite3_load_extension: the
// conversions agree bit for bit with the C++ API and with the run's own two
// directions, NULLs and the no-value mark pass, and every bad call is an SQL
// error with the library's message, never a crash.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/ExtensionDb.h"
#include "tavrolin/Units.h"
#include "units/Conversion.h"

namespace tavrolin::test {
namespace {

// Writes a double as an SQL literal that parses back to the same bits; 0.1, for instance, becomes
// 0.10000000000000001. A whole number such as 212 comes out without a point, so SQL reads it as an
// integer and integer arguments are exercised too.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Makes an SQL text literal by doubling each apostrophe inside it: it's becomes 'it''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

TEST(SqliteExtension, ConvertGivesTheApisBitsWithEveryParameter) {
    ExtensionDb db;
    struct Case {
        double value;
        const char* from;
        const char* to;
        double ambient;
        std::optional<double> molarMass, molarDensity;
    };
    // Besides plain scales and offsets, the rows cover gauge units at other ambient pressures,
    // mass to moles with a molar mass, volume to moles with a molar density, equal units on both
    // sides, and 1e35, the no-value mark. SCMH to kmole/h is there to show that it needs neither
    // molar parameter.
    const std::vector<Case> cases = {
        {212, "F", "C", 101325, {}, {}},           {-40, "C", "F", 101325, {}, {}},
        {14.7, "psig", "bar(g)", 95000, {}, {}},   {3.5, "bar(g)", "psia", 87000.5, {}, {}},
        {1, "kg", "kmole", 101325, 18.015, {}},    {100, "kg/h", "kmole/h", 101325, 44.01, {}},
        {2, "Cubic m", "kmole", 101325, {}, 41.6}, {0.4795, "USD/lb", "euro/kg", 101325, {}, {}},
        {7, "ft", "ft", 101325, {}, {}},           {1e300, "m", "mm", 101325, {}, {}},
        {-0.0, "K", "R", 101325, {}, {}},          {12.5, "SCMH", "kmole/h", 101325, {}, {}},
        {1e35, "F", "C", 101325, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ConversionOptions options;
        options.ambientPressure = c.ambient;
        options.molarMass = c.molarMass;
        options.molarDensity = c.molarDensity;
        std::string sql = "SELECT tavrolin_convert(" + number(c.value) + ", " + quoted(c.from) + ", " + quoted(c.to) +
                          ", " + number(c.ambient);
        // SQL arguments go by position, so a molar density, the sixth, cannot be given without a
        // fifth. For 2 Cubic m to kmole the call therefore carries 1 as the molar mass, followed
        // by 41.6.
        if (c.molarMass || c.molarDensity) sql += ", " + (c.molarMass ? number(*c.molarMass) : std::string("1"));
        if (c.molarDensity) sql += ", " + number(*c.molarDensity);
        sql += ")";
        // Gives the C++ call the same placeholder molar mass that the SQL text received, so both
        // sides work from equal parameters.
        if (c.molarDensity && !c.molarMass) options.molarMass = 1.0;
        EXPECT_TRUE(sameBits(db.value(sql), SqlValue(convertValue(c.value, c.from, c.to, options)))) << sql;
    }
}

// The two directions are the run's: for every unit of the catalogue, the
// library's own userToInternal and internalToUser (the run passes 1 for the
// basis parameters and the host's ambient pressure, here the standard one).
TEST(SqliteExtension, ToAndFromInternalAreTheRunsOwnConversionsForEveryUnit) {
    ExtensionDb db;
    // Pairs each unit with three values: an ordinary one, a tiny negative one and a large one. The
    // sort names only the index, and the loop below takes the values of a unit in the order they
    // are listed here. Adding a value means changing the row count and the i % 3 choice as well.
    const auto rows = db.query(
        "SELECT name, tavrolin_to_internal(v, name), tavrolin_from_internal(v, name), "
        "tavrolin_to_internal(v, name, 101325.0) FROM tavrolin_units, (SELECT 73.25 AS v UNION ALL SELECT -1e-7 "
        "UNION ALL SELECT 4e12)  ORDER BY \"index\"");
    // 590 units times three values make 1770 rows. The check is fatal because the loop goes by the
    // number of rows, and a short result would leave units untested without a failure.
    ASSERT_EQ(rows.size(), 3 * 590u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& name = std::get<std::string>(rows[i][0].value);
        const double v = i % 3 == 0 ? 73.25 : i % 3 == 1 ? -1e-7 : 4e12;
        SCOPED_TRACE(name);
        const CString unit = CString::fromUtf8(name);
        EXPECT_TRUE(sameBits(rows[i][1], SqlValue(userToInternal(unit, v, 1.0, 1.0))));
        EXPECT_TRUE(sameBits(rows[i][2], SqlValue(internalToUser(unit, v, 1.0, 1.0))));
        // Column 3 passes 101325 explicitly and column 1 leaves it out; equal bits show that this
        // is the default.
        EXPECT_TRUE(sameBits(rows[i][3], rows[i][1]));
    }
}

TEST(SqliteExtension, GaugeUnitsTakeTheAmbientPressureGiven) {
    ExtensionDb db;
    // Zero gauge is the ambient pressure itself, so 0 psig at 95000 Pa is 95000 internally, and
    // the next line goes back to 0. The last call leaves the pressure out and gets the standard
    // 101325.
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_to_internal(0, 'psig', 95000)"), SqlValue(95000.0)));
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_from_internal(95000, 'bar(g)', 95000)"), SqlValue(0.0)));
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_to_internal(0, 'kPa(g)')"), SqlValue(101325.0)));
}

TEST(SqliteExtension, NullInGivesNullOutAndTheNoValueMarkPasses) {
    ExtensionDb db;
    // A NULL in one argument decides the result before the others are judged: the call with 'no
    // such unit' also has a NULL pressure, and it answers NULL instead of an error about the unit.
    for (const char* sql : {
             "SELECT tavrolin_convert(NULL, 'F', 'C')",
             "SELECT tavrolin_convert(1, NULL, 'C')",
             "SELECT tavrolin_convert(1, 'F', NULL)",
             "SELECT tavrolin_convert(1, 'psig', 'bar(g)', NULL)",
             "SELECT tavrolin_convert(1, 'kg', 'kmole', 101325, NULL)",
             "SELECT tavrolin_convert(1, 'no such unit', 'C', NULL)",
             "SELECT tavrolin_to_internal(NULL, 'F')",
             "SELECT tavrolin_to_internal(1, NULL)",
             "SELECT tavrolin_from_internal(1, 'psig', NULL)",
             "SELECT tavrolin_run_double(1.0, NULL, 'F', 'Temperature', NULL, 101325)",
         }) {
        EXPECT_TRUE(db.value(sql).isNull()) << sql;
    }
    // NaN cannot be stored or bound: SQLite takes it as NULL.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT tavrolin_convert(?1, 'F', 'C')", -1, &st, nullptr), SQLITE_OK);
    // SQL has no literal for NaN, so a bound parameter is the way to offer one. SQLite turns it
    // into NULL at the binding, and the function then sees an ordinary NULL.
    sqlite3_bind_double(st, 1, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_NULL);
    sqlite3_finalize(st);
    // The mark comes back unchanged even with the unknown unit 'nope', so it is recognised before
    // the units are looked up. With an ordinary value an unknown unit is an error.
    for (const char* sql : {"SELECT tavrolin_convert(1e35, 'F', 'C')", "SELECT tavrolin_convert(1e35, 'nope', 'C')",
                            "SELECT tavrolin_to_internal(1e35, 'psig')", "SELECT tavrolin_from_internal(1e35, 'F')"})
        EXPECT_TRUE(sameBits(db.value(sql), SqlValue(1e35))) << sql;
    // Infinities are numbers the arithmetic carries.
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_convert(1e999, 'F', 'C')"), SqlValue(HUGE_VAL)));
    // The literal 1e999 lies beyond the largest double, about 1.8e308, so SQLite reads it as
    // infinity. Fahrenheit to Celsius subtracts and scales by a positive factor, which keeps the
    // sign.
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_convert(-1e999, 'F', 'C')"), SqlValue(-HUGE_VAL)));
}

TEST(SqliteExtension, BadCallsAreSqlErrorsThatSayWhat) {
    ExtensionDb db;
    // An SQL expression that yields one million x characters, which keeps the statement itself
    // short. The expected message states the length of such a unit name.
    const std::string huge = "printf('%.*c', 1000000, 'x')";
    struct Case {
        std::string sql;
        std::string error;  // a part of the message
    };
    // Some rows depend on a limit or an order of checks. 1e308 m would be 1e314 micron, which no
    // double holds, so a finite value that overflows is refused although an infinite input passes.
    // For tavrolin_run_uom, '{}' is JSON but no array and '[["a"]]' holds an incomplete pair,
    // while '[]' is accepted, so the complaint there is about the pressure 0.
    const std::vector<Case> cases = {
        {"SELECT tavrolin_convert(1, 'F')", "tavrolin_convert: takes 3 to 6 arguments, not 2"},
        {"SELECT tavrolin_convert(1, 'F', 'C', 1, 2, 3, 4)", "takes 3 to 6 arguments, not 7"},
        {"SELECT tavrolin_convert()", "takes 3 to 6 arguments, not 0"},
        {"SELECT tavrolin_to_internal(1)", "tavrolin_to_internal: takes 2 to 3 arguments, not 1"},
        {"SELECT tavrolin_from_internal(1, 'F', 2, 3)", "takes 2 to 3 arguments, not 4"},
        {"SELECT tavrolin_convert('212', 'F', 'C')", "value (argument 1) must be a number, not text"},
        {"SELECT tavrolin_convert(x'01', 'F', 'C')", "must be a number, not a blob"},
        {"SELECT tavrolin_convert(1, 12, 'C')", "from (argument 2) must be a unit name (text), not an integer"},
        {"SELECT tavrolin_convert(1, 'F', x'43')", "to (argument 3) must be a unit name (text), not a blob"},
        {"SELECT tavrolin_convert(1, 'F', 'C', 'sea level')", "ambient_pa (argument 4) must be a number"},
        {"SELECT tavrolin_convert(1, " + huge + ", 'C')", "is 1000000 bytes long"},
        {"SELECT tavrolin_to_internal(1, " + huge + ")", "is 1000000 bytes long"},
        {"SELECT tavrolin_convert(1, 'degF', 'C')", "\"degF\" is not in the catalogue; did you mean \"F\""},
        {"SELECT tavrolin_convert(1, 'F', 'Kelvins')", "\"Kelvins\" is not in the catalogue (see the tavrolin_units table)"},
        {"SELECT tavrolin_to_internal(1, 'degF')",
         "Could not convert user units to internal units.  Unit String = \"degF\""},
        {"SELECT tavrolin_from_internal(1, 'degF')",
         "Could not convert internal units to user units.  Unit String = \"degF\""},
        {"SELECT tavrolin_convert(1, 'kg/h', 'kmole/h')", "needs molar_mass (kg/kmole, above 0)"},
        {"SELECT tavrolin_convert(1, 'Cubic m', 'kmole', 101325, 1)", "needs molar_density"},
        {"SELECT tavrolin_convert(1, 'kg', 'kmole', 101325, -18)", "needs molar_mass"},
        {"SELECT tavrolin_convert(1, 'F', 'kg')", "they measure different quantities"},
        {"SELECT tavrolin_convert(1, 'psig', 'bar(g)', 0)", "ambient_pa must be a positive number of Pa"},
        {"SELECT tavrolin_convert(1, 'psig', 'bar(g)', -5)", "ambient_pa must be a positive number of Pa"},
        {"SELECT tavrolin_convert(1, 'psig', 'bar(g)', 1e999)", "ambient_pa must be a positive number of Pa"},
        {"SELECT tavrolin_to_internal(1, 'psig', -1e999)", "ambient_pa must be a positive number of Pa"},
        {"SELECT tavrolin_convert(1e308, 'm', 'micron')", "is not a finite number in \"micron\""},
        {"SELECT tavrolin_run_uom(1.0, NULL, 'F', 'Temperature', '{}', 101325)", "JSON array of [type, unit] pairs"},
        {"SELECT tavrolin_run_uom(1.0, NULL, 'F', 'Temperature', '[[\"a\"]]', 101325)", "JSON array"},
        {"SELECT tavrolin_run_uom(1.0, NULL, 'F', 'Temperature', '[]', 0)", "ambient_pa (argument 6)"},
        {"SELECT tavrolin_run_uom(1.0, NULL, 'F', 'Temperature', 7, 101325)", "must be text"},
        {"SELECT tavrolin_run_long(1.0)", "tavrolin_run_long: takes 6 arguments, not 1"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> error = db.error(c.sql);
        // Fatal because the next line reads the message, and there is none when the statement
        // succeeds. A message with the wrong text is not fatal, so the remaining cases still run.
        ASSERT_TRUE(error.has_value()) << c.sql;
        EXPECT_NE(error->find(c.error), std::string::npos) << c.sql << "\n  told: " << *error;
    }
    // The connection is sound after them all.
    EXPECT_TRUE(sameBits(db.value("SELECT tavrolin_convert(212, 'F', 'C')"), SqlValue(convertValue(212, "F", "C"))));
}

// Conversions with constant units are kept beside them for the rows of one
// statement: units that change from row to row, or parameters bound anew,
// are converted by their own names.
TEST(SqliteExtension, KeptConversionsFollowTheirUnitsRowByRowAndAcrossBindings) {
    ExtensionDb db;
    db.query("CREATE TABLE t(v REAL, u TEXT)");
    // The first and fourth rows are equal with other units between them, so a conversion kept from
    // row 1 has to give way and then be right again.
    db.query("INSERT INTO t VALUES (212, 'F'), (100, 'C'), (373.15, 'K'), (212, 'F'), (671.67, 'R')");
    // The first column varies only the source unit, the second only the target, and the third
    // both, along with a pressure that changes in each row (101326 in the first).
    const auto rows = db.query("SELECT tavrolin_convert(v, u, 'C'), tavrolin_convert(v, 'F', u), "
                               "tavrolin_convert(v, u, u, 101325 + rowid) FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), 5u);
    // These two arrays repeat the inserted rows in rowid order; a change to the INSERT has to be
    // made here too.
    const double v[] = {212, 100, 373.15, 212, 671.67};
    const char* u[] = {"F", "C", "K", "F", "R"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(sameBits(rows[i][0], SqlValue(convertValue(v[i], u[i], "C")))) << i;
        EXPECT_TRUE(sameBits(rows[i][1], SqlValue(convertValue(v[i], "F", u[i])))) << i;
        // The expected value uses the default pressure although the SQL passed another, because
        // temperature units do not depend on it.
        EXPECT_TRUE(sameBits(rows[i][2], SqlValue(convertValue(v[i], u[i], u[i])))) << i;
    }
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT tavrolin_convert(212, ?1, ?2, ?3)", -1, &st, nullptr), SQLITE_OK);
    struct Binding {
        const char* from;
        const char* to;
        double ambient;
    };
    // One prepared statement runs through all five bindings. The second swaps the units of the
    // first, the two psig rows differ only in the pressure, and the last returns to the first, so
    // a conversion kept from an earlier run must not be used for other arguments.
    for (const Binding& b : {Binding{"F", "C", 101325}, Binding{"C", "F", 101325}, Binding{"psig", "bar(g)", 101325},
                             Binding{"psig", "bar(g)", 90000}, Binding{"F", "C", 101325}}) {
        // SQLITE_STATIC tells SQLite not to copy the text. That holds here because the names are
        // string literals, which outlive the statement.
        sqlite3_bind_text(st, 1, b.from, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, b.to, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, b.ambient);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        ConversionOptions options;
        options.ambientPressure = b.ambient;
        EXPECT_TRUE(sameBits(SqlValue(sqlite3_column_double(st, 0)), SqlValue(convertValue(212, b.from, b.to, options))))
            << b.from << " " << b.to << " " << b.ambient;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so
        // without this the next round could not set its parameters.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

TEST(SqliteExtension, UnitsTableIsTheCatalogueInOrder) {
    ExtensionDb db;
    // The names index and offset are quoted because they are SQL keywords. There is no ORDER BY,
    // since the table itself is expected to yield its rows in catalogue order, which the loop
    // checks by position.
    const auto rows = db.query("SELECT \"index\", name, quantity, basis, factor, \"offset\", gauge FROM tavrolin_units");
    const std::vector<UnitInfo> units = catalogueUnits();
    // Fatal because the loop below indexes the rows by the catalogue's length.
    ASSERT_EQ(rows.size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const UnitInfo& u = units[i];
        EXPECT_TRUE(sameBits(rows[i][0], SqlValue(std::int64_t{u.index})));
        EXPECT_EQ(rows[i][1], SqlValue(u.name));
        EXPECT_EQ(rows[i][2], SqlValue(u.quantity));
        EXPECT_TRUE(sameBits(rows[i][3], SqlValue(std::int64_t{u.basis})));
        EXPECT_TRUE(sameBits(rows[i][4], SqlValue(u.factor)));
        EXPECT_TRUE(sameBits(rows[i][5], SqlValue(u.offset)));
        EXPECT_TRUE(sameBits(rows[i][6], SqlValue(std::int64_t{u.gauge ? 1 : 0})));
    }
    // The same table can also be written with parentheses, as a table-valued function. It cannot
    // serve as a module for a table of another name, which the next line checks.
    EXPECT_EQ(db.value("SELECT count(*) FROM tavrolin_units() WHERE gauge = 1"), SqlValue(6));
    EXPECT_TRUE(db.error("CREATE VIRTUAL TABLE mine USING tavrolin_units").has_value());
}

// SQLite takes only deterministic functions into indexes and generated columns.
TEST(SqliteExtension, FunctionsServeInIndexesAndGeneratedColumns) {
    ExtensionDb db;
    // A generated column is virtual unless declared STORED, so SQLite computes c when it is read,
    // not when the row is inserted.
    db.query("CREATE TABLE t(v REAL, unit TEXT, c REAL GENERATED ALWAYS AS (tavrolin_convert(v, unit, 'C')))");
    // The index has to compute its key for each inserted row. That is what makes an unknown unit
    // fail at the INSERT, since the virtual column is not evaluated there. The row with a NULL
    // value gets a NULL key and is accepted.
    db.query("CREATE INDEX t_k ON t(tavrolin_to_internal(v, unit))");
    db.query("INSERT INTO t(v, unit) VALUES (212, 'F'), (0, 'C'), (NULL, 'F')");
    EXPECT_TRUE(sameBits(db.value("SELECT c FROM t WHERE unit = 'F' AND v = 212"), SqlValue(convertValue(212, "F", "C"))));
    // Only 0 C matches: its internal value is 273.15, while 212 F gives 373.15 and the NULL row
    // compares as neither. The expression is spelled as in the index, which is what lets SQLite
    // use the index for it.
    EXPECT_EQ(db.value("SELECT count(*) FROM t WHERE tavrolin_to_internal(v, unit) = 273.15"), SqlValue(1));
    // A bad row is refused, not stored.
    EXPECT_TRUE(db.error("INSERT INTO t(v, unit) VALUES (1, 'nope')").has_value());
    // The three rows inserted above are still the only ones, so the failed INSERT left nothing
    // behind in the table.
    EXPECT_EQ(db.value("SELECT count(*) FROM t"), SqlValue(3));
}

}  // namespace
}  // namespace tavrolin::test
