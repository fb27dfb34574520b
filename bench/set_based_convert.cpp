// The engine's own best for the job of `tavrolin convert` on SQLite: one
// set-based UPDATE ... FROM in one transaction, as a good engineer would write
// it, with nothing of our design in it.
//
//   set_based_convert PROJECT SET_ID [--ambient-pressure PA] [--print-sql]
//   set_based_convert --postgres SET_ID [--ambient-pressure PA]
//
// --postgres prints the same job for PostgreSQL as one psql script: one
// transaction, JIT off, the units as a small ANALYZEd table (the catalogue's
// doubles in 17 digits, which PostgreSQL reads back exactly), each field type's and
// each UOM type's first row by DISTINCT ON in the heap's order, and one
// UPDATE ... FROM that the planner runs as hash joins over one sequential
// scan of the table (bench/pg_whole.sh ANALYZEs the tables first). Unit and
// type names are compared as lower() folds them (ASCII letters, under the C
// locale). PostgreSQL raises an error where a double overflows rather than
// giving infinity; no project of the benchmarks holds such a value.
//
// Small tables are made first in the same transaction: the catalogue's units
// (factor, offset, basis, and whether a direction passes values through),
// each field type's first library row, each UOM type's first row of the set,
// and from these, for each pair of field type and stored unit that the rows
// hold (one DISTINCT read of the table), the two units' factors and offsets
// and the target as the set names it. Then one UPDATE ... FROM joins every
// stored value to its pair and writes value and unit. (Joining the units,
// the library and the set to every row instead, four searches a row, took
// about 10 % longer at 1,000,000 rows and 2,000 field types, and less at
// 100,000 field types.) The numbers are bound, never printed and parsed, so
// that every factor is the catalogue's own double.
//
// It does the job on a project that `tavrolin convert` accepts without
// --allow-internal (every stored unit and every set unit in the catalogue,
// every type the rows need in the set): its joins are inner joins, which
// leave alone the rows that the run leaves alone (a NULL or "Percent" unit,
// no value, a field type missing from the library or without a UOM type)
// and the values that cannot be stored (not a number, out of range). Names
// are compared under SQLite's NOCASE (ASCII letters), as the projects here
// spell them. --print-sql prints the statements instead, with the
// parameters they take, and changes nothing.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/SqliteHandles.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

using namespace tavrolin;

namespace {

using bench::Db;
using bench::Stmt;

[[noreturn]] void die(sqlite3* db, const std::string& what) {
    std::fprintf(stderr, "set_based_convert: %s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    std::exit(3);
}

void run(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(db, sql);
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) die(db, sql);
    return Stmt(raw);
}

void step(sqlite3* db, sqlite3_stmt* st, const char* what) {
    if (sqlite3_step(st) != SQLITE_DONE) die(db, what);
    sqlite3_reset(st);
}

// The units: a name as the catalogue spells it and what a lookup of it tells
// (missing rows have no factor), the pass-through names included.
constexpr const char* UNITS_TABLE =
    "CREATE TEMP TABLE cat (name TEXT PRIMARY KEY COLLATE NOCASE, basis INTEGER, factor REAL, "
    "off REAL, from_pass INTEGER, to_pass INTEGER) WITHOUT ROWID";
constexpr const char* UNITS_ROW = "INSERT OR IGNORE INTO cat VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Each field type's first library row (SQLite takes the bare UOMBasis from
// the row of min(rowid)), and each UOM type's first row of the set.
constexpr const char* LIBRARY_TABLE =
    "CREATE TEMP TABLE lib (id INTEGER PRIMARY KEY, type TEXT NOT NULL);"
    "INSERT INTO lib SELECT FieldTypeID, UOMBasis FROM (SELECT FieldTypeID, UOMBasis, min(rowid) "
    "FROM TblFieldLibrary WHERE FieldTypeID IS NOT NULL GROUP BY FieldTypeID) WHERE UOMBasis <> ''";
constexpr const char* SET_TABLE =
    "CREATE TEMP TABLE uset (type TEXT PRIMARY KEY COLLATE NOCASE, unit TEXT NOT NULL) WITHOUT ROWID";
constexpr const char* SET_ROWS =
    "INSERT OR IGNORE INTO uset SELECT UOMType, coalesce(Unit, '') FROM TblUOMSetDetail "
    "WHERE UOMSetID = ?2 AND UOMType IS NOT NULL ORDER BY rowid";

// What each pair of field type and stored unit that the rows hold is
// converted by: the stored unit's factor and offset, the target's, and the
// target as the set names it. Only pairs that a run converts are in it: a
// known field type with a UOM type, a unit of the catalogue, a type of the
// set (refined by the stored unit's basis for amounts and flows).
constexpr const char* PAIRS_TABLE =
    "CREATE TEMP TABLE pairs (id INTEGER, uom TEXT, from_pass INTEGER, fa REAL, fo REAL, to_pass INTEGER, "
    "ta REAL, tof REAL, unit TEXT, PRIMARY KEY (id, uom)) WITHOUT ROWID;"
    "INSERT INTO pairs SELECT p.FieldTypeID, p.UOM, f.from_pass, f.factor, f.off, t.to_pass, t.factor, t.off, s.unit"
    " FROM (SELECT DISTINCT FieldTypeID, UOM FROM TblFieldData WHERE UOM IS NOT NULL) AS p"
    " JOIN cat AS f ON f.name = p.UOM JOIN lib AS l ON l.id = p.FieldTypeID"
    " JOIN uset AS s ON s.type = CASE"
    "  WHEN f.basis IN (1, 2, 3) AND (l.type = 'Amount' COLLATE NOCASE OR l.type = 'AmtAndPct' COLLATE NOCASE)"
    "   THEN CASE f.basis WHEN 1 THEN 'Mass' WHEN 2 THEN 'Mole' ELSE 'Volume' END"
    "  WHEN f.basis IN (1, 2, 3) AND l.type = 'Flow Rate' COLLATE NOCASE"
    "   THEN CASE f.basis WHEN 1 THEN 'MassFlowRate' WHEN 2 THEN 'MoleFlowRate' ELSE 'VolumeFlowRate' END"
    "  ELSE l.type END"
    " JOIN cat AS t ON t.name = s.unit";

// The UPDATE, its expressions written out from a few pieces. ?1 is the
// no-value mark, which passes both ways unchanged; V is the stored value, X
// the value in internal units, Y in the target unit, worked out in one
// expression where neither unit passes values through. A LongValue is
// truncated, or taken to the integer it is within 1e-9 of, and must stay in
// 32 bits; a double that is not a number, or a finite one that overflows, is
// not stored. SQLite makes the join's new values first and then writes
// them, each row once.
std::string updateSql() {
    const auto replace = [](std::string text, std::string_view name, const std::string& by) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + by.size()))
            text.replace(at, name.size(), by);
        return text;
    };
    const std::string x = "iif(V = ?1 OR m.from_pass, V, m.fa * V + m.fo)";
    const std::string passing = replace("iif(X = ?1 OR m.to_pass, X, (X - m.tof) / m.ta)", "X", x);
    const std::string y =
        "iif(V = ?1, V, iif(m.from_pass OR m.to_pass, " + passing + ", (V * m.fa + m.fo - m.tof) / m.ta))";
    const std::string yDouble = replace(y, "V", "d.DoubleValue");
    const std::string yLong = replace(y, "V", "d.LongValue");
    const std::string nearest = "round(" + yLong + ")";
    const std::string whole = "CAST(" + yLong + " AS INTEGER)";
    const std::string n = "iif(" + nearest + " <> " + whole + " AND abs(" + yLong + " - " + nearest + ") <= 1e-9 * abs(" +
                          nearest + "), CAST(" + nearest + " AS INTEGER), " + whole + ")";
    const std::string fits = "iif(d.DoubleValue IS NOT NULL, " + yDouble + " IS NOT NULL AND (abs(" + yDouble +
                             ") < 9e999 OR abs(d.DoubleValue) >= 9e999), abs(" + yLong + ") < 9e999 AND " + n +
                             " BETWEEN -2147483648 AND 2147483647)";
    return "UPDATE TblFieldData AS d SET"
           " DoubleValue = iif(d.DoubleValue IS NULL, NULL, " + yDouble + "),"
           " LongValue = iif(d.DoubleValue IS NULL, " + n + ", d.LongValue),"
           " UOM = m.unit"
           " FROM pairs AS m WHERE m.id = d.FieldTypeID AND m.uom = d.UOM"
           " AND d.UOM <> 'Percent' COLLATE NOCASE AND (d.DoubleValue IS NOT NULL OR d.LongValue IS NOT NULL)"
           " AND " + fits;
}

void fillUnits(sqlite3* db, double ambient) {
    Stmt row = prepare(db, UNITS_ROW);
    const auto add = [&](std::wstring_view name) {
        const UnitLookup found = findUnit(name);
        const std::string text = CString(std::wstring(name)).toUtf8();
        sqlite3_stmt* st = row.get();
        sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (found.index >= 0) {
            const UnitDef& def = UnitCatalogue[found.index];
            sqlite3_bind_int(st, 2, def.basis);
            sqlite3_bind_double(st, 3, def.factor);
            sqlite3_bind_double(st, 4, found.gauge ? ambient : def.offset);
        } else {
            sqlite3_bind_int(st, 2, BASIS_NONE);
            sqlite3_bind_null(st, 3);
            sqlite3_bind_null(st, 4);
        }
        sqlite3_bind_int(st, 5, found.passesToInternal ? 1 : 0);
        sqlite3_bind_int(st, 6, found.passesToUser ? 1 : 0);
        step(db, st, "insert a unit");
    };
    for (const wchar_t* name : {L"", L"Vessel-Volume", L"Bed Volume", L"% max"}) add(name);
    for (const UnitDef& def : UnitCatalogue) add(def.name);
}

// The whole job as a psql script, the units and their factors written out.
std::string postgresScript(int setId, double ambient) {
    const auto literal = [](std::string_view text) {
        std::string out = "'";
        for (char c : text) {
            out += c;
            if (c == '\'') out += '\'';
        }
        return out + "'";
    };
    const auto number = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    std::string units;
    const auto add = [&](std::wstring_view name) {
        const UnitLookup found = findUnit(name);
        units += units.empty() ? "(" : ", (";
        units += "lower(" + literal(CString(std::wstring(name)).toUtf8()) + "), ";
        if (found.index >= 0) {
            const UnitDef& def = UnitCatalogue[found.index];
            units += std::to_string(def.basis) + ", " + number(def.factor) + "::float8, " +
                     number(found.gauge ? ambient : def.offset) + "::float8, ";
        } else {
            units += "0, NULL::float8, NULL::float8, ";
        }
        units += std::string(found.passesToInternal ? "true" : "false") + ", " + (found.passesToUser ? "true" : "false") + ")";
    };
    for (const wchar_t* name : {L"", L"Vessel-Volume", L"Bed Volume", L"% max"}) add(name);
    for (const UnitDef& def : UnitCatalogue) add(def.name);

    const auto replace = [](std::string text, std::string_view name, const std::string& by) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + by.size()))
            text.replace(at, name.size(), by);
        return text;
    };
    const std::string noValue = "1e35::float8";
    const std::string x = "(CASE WHEN V = " + noValue + " OR f.from_pass THEN V ELSE f.factor * V + f.off END)";
    const std::string passing = replace("(CASE WHEN X = " + noValue + " OR t.to_pass THEN X ELSE (X - t.off) / t.factor END)", "X", x);
    const std::string y = "(CASE WHEN V = " + noValue + " THEN V WHEN f.from_pass OR t.to_pass THEN " + passing +
                          " ELSE (V * f.factor + f.off - t.off) / t.factor END)";
    const std::string yDouble = replace(y, "V", "d.\"DoubleValue\"");
    const std::string yLong = replace(y, "V", "d.\"LongValue\"::float8");
    // Half away from zero, as the run rounds.
    const std::string nearest = "(sign(" + yLong + ") * floor(abs(" + yLong + ") + 0.5))";
    const std::string whole = "trunc(" + yLong + ")";
    const std::string n = "(CASE WHEN " + nearest + " <> " + whole + " AND abs(" + yLong + " - " + nearest +
                          ") <= 1e-9 * abs(" + nearest + ") THEN " + nearest + " ELSE " + whole + " END)";
    return "SET jit = off;\nBEGIN;\n"
           "CREATE TEMP TABLE cat (key, basis, factor, off, from_pass, to_pass) ON COMMIT DROP AS VALUES " + units + ";\n"
           "ANALYZE cat;\n"
           "WITH lib AS (SELECT DISTINCT ON (\"FieldTypeID\") \"FieldTypeID\" AS id, \"UOMBasis\" AS type FROM \"TblFieldLibrary\""
           " WHERE \"FieldTypeID\" IS NOT NULL ORDER BY \"FieldTypeID\", ctid),\n"
           "uset AS (SELECT DISTINCT ON (lower(\"UOMType\")) lower(\"UOMType\") AS type, coalesce(\"Unit\", '') AS unit"
           " FROM \"TblUOMSetDetail\" WHERE \"UOMSetID\" = " + std::to_string(setId) +
           " AND \"UOMType\" IS NOT NULL ORDER BY lower(\"UOMType\"), ctid)\n"
           "UPDATE \"TblFieldData\" AS d SET"
           " \"DoubleValue\" = CASE WHEN d.\"DoubleValue\" IS NULL THEN NULL ELSE " + yDouble + " END,"
           " \"LongValue\" = CASE WHEN d.\"DoubleValue\" IS NULL THEN " + n + "::integer ELSE d.\"LongValue\" END,"
           " \"UOM\" = s.unit\n"
           "FROM cat AS f, lib AS l, uset AS s, cat AS t\n"
           "WHERE f.key = lower(d.\"UOM\") AND l.id = d.\"FieldTypeID\" AND l.type <> ''"
           " AND s.type = lower(CASE"
           "  WHEN f.basis IN (1, 2, 3) AND lower(l.type) IN ('amount', 'amtandpct')"
           "   THEN CASE f.basis WHEN 1 THEN 'Mass' WHEN 2 THEN 'Mole' ELSE 'Volume' END"
           "  WHEN f.basis IN (1, 2, 3) AND lower(l.type) = 'flow rate'"
           "   THEN CASE f.basis WHEN 1 THEN 'MassFlowRate' WHEN 2 THEN 'MoleFlowRate' ELSE 'VolumeFlowRate' END"
           "  ELSE l.type END)"
           " AND t.key = lower(s.unit)"
           " AND lower(d.\"UOM\") <> 'percent' AND (d.\"DoubleValue\" IS NOT NULL OR d.\"LongValue\" IS NOT NULL)"
           " AND (d.\"DoubleValue\" IS NULL OR d.\"DoubleValue\" <> 'NaN'::float8)"
           " AND (d.\"DoubleValue\" IS NOT NULL OR " + n + " BETWEEN -2147483648 AND 2147483647);\n"
           "COMMIT;\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool print = false, postgres = false;
    double ambient = 101325.0;
    std::string project;
    int setId = 0;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--print-sql") {
            print = true;
        } else if (a == "--postgres") {
            postgres = true;
            ++positional;
        } else if (a == "--ambient-pressure" && i + 1 < argc) {
            ambient = std::atof(argv[++i]);
        } else if (positional == 0) {
            project = argv[i];
            ++positional;
        } else if (positional == 1) {
            setId = std::atoi(argv[i]);
            ++positional;
        } else {
            positional = 3;
        }
    }
    if (positional != 2) {
        std::fprintf(stderr, "usage: set_based_convert PROJECT SET_ID [--ambient-pressure PA] [--print-sql]\n"
                             "       set_based_convert --postgres SET_ID [--ambient-pressure PA]\n");
        return 2;
    }
    if (postgres) {
        std::fputs(postgresScript(setId, ambient).c_str(), stdout);
        return 0;
    }
    const std::string update = updateSql();
    if (print) {
        std::printf("-- ?1 is the no-value mark 1e35, ?2 the UOM set id (%d); cat holds the units\n", setId);
        std::printf("%s;\n%s;\n%s;\n%s;\n%s;\n%s;\n", UNITS_TABLE, LIBRARY_TABLE, SET_TABLE, SET_ROWS, PAIRS_TABLE,
                    update.c_str());
        return 0;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(project.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) die(raw, "open " + project);
    run(raw, "BEGIN IMMEDIATE");
    run(raw, UNITS_TABLE);
    fillUnits(raw, ambient);
    run(raw, LIBRARY_TABLE);
    run(raw, SET_TABLE);
    {
        Stmt set = prepare(raw, SET_ROWS);
        sqlite3_bind_int(set.get(), 2, setId);
        step(raw, set.get(), "read the UOM set");
    }
    run(raw, PAIRS_TABLE);
    Stmt convert = prepare(raw, update.c_str());
    sqlite3_bind_double(convert.get(), 1, NO_VALUE);
    step(raw, convert.get(), "convert");
    const long long rewritten = sqlite3_changes64(raw);
    convert.reset();
    run(raw, "COMMIT");
    std::printf("rows rewritten %lld\n", rewritten);
    return 0;
}
