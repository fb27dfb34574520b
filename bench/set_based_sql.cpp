// Writes the engine's own best for the job of `tavrolin convert`, as a good
// engineer would write it without our library: one SQL script of one
// transaction that makes a few small temporary tables and runs one
// UPDATE ... FROM. The yardstick of bench/run.sh (SQLite, run by the sqlite3
// shell) and of bench/pg_run.sh (PostgreSQL, run by psql).
//
//   set_based_sql sqlite|postgres SET_ID [--ambient-pressure PA] [--per-field-type]
//
// The tables, all made from the library's own catalogue and the project:
//   cat  every unit name a lookup knows (the catalogue's rows and the names
//        that pass values through), keyed by the name as a lookup folds it:
//        the stored unit's basis where it refines a type (mass, mole or
//        volume; 0 otherwise), the factor and offset into internal units
//        (a gauge unit's offset is the ambient pressure), whether values
//        stored in it pass into internal units untouched, the same for
//        values written into it, and whether it is "Percent";
//   lib  each field type's first row of the field library, with a UOM type;
//   tgt  for each UOM type of the library and each refining basis, the unit
//        the set names (the set's first row of that type; "" where the set
//        lacks it, as the run then writes internal units) and the factor
//        and offset out of internal units (1 and 0 where values pass).
// Every stored value then takes one lookup in each, and the UPDATE writes
// ((v * factor + offset) - offset') / factor', operation by operation as the
// run computes it, so every result is the run's own double.
// --per-field-type joins lib and tgt once into a table of each field type's
// targets first, so that a stored value takes two lookups rather than three:
// faster where rows far outnumber field types (0.94 of the time at 1,000,000
// rows and 2,000 field types on SQLite, 0.90 on PostgreSQL), slower where
// they do not (1.75 at 100,000 rows and as many field types). The catalogue's
// doubles are written in 17 digits, which both engines read back exactly
// (checked here against the SQLite library the shell uses).
//
// The run's rules that it follows: the rows a run leaves alone (a NULL or
// "Percent" unit, no value, a field type missing from the library or without
// a UOM type), the refinement of "Amount", "AmtAndPct" and "Flow Rate" by the
// stored unit's basis, the no-value mark 1e35 passing unchanged, gauge units
// referred to the ambient pressure, a [LongValue] cut toward zero unless it
// lies within four ulps of a whole number and left alone outside 32 bits,
// and a double left alone where the result is not a number or a finite value
// overflows. What it does not follow, and so the benchmark projects
// (bench/make_project) never hold: a stored unit that the catalogue lacks
// (the run writes the target unit over a value it cannot convert), and on
// PostgreSQL a finite value whose conversion overflows (the server raises an
// error there). Names are
// compared as SQLite's NOCASE and PostgreSQL's lower() under the C locale
// fold them: ASCII letters, which is all the catalogue holds. The run's
// molar mass and density steps do not apply to a project's conversion.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "bench/SqliteHandles.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

using namespace tavrolin;

namespace {

enum class Engine { Sqlite, Postgres };

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "set_based_sql: %s\n", what.c_str());
    std::exit(1);
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Checks that SQLite's own parser reads `text` back as `value`, bit for bit.
class SqliteReadBack {
public:
    SqliteReadBack() {
        sqlite3* raw = nullptr;
        if (sqlite3_open(":memory:", &raw) != SQLITE_OK) die("cannot open SQLite");
        m_db.reset(raw);
    }
    void check(const std::string& text, double value) {
        const std::string sql = "SELECT " + text;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) die(sql);
        bench::Stmt st(raw);
        if (sqlite3_step(raw) != SQLITE_ROW) die(sql);
        const double back = sqlite3_column_double(raw, 0);
        if (std::memcmp(&back, &value, sizeof value) != 0) die("SQLite does not read " + text + " back exactly");
    }

private:
    bench::Db m_db;
};

class Script {
public:
    Script(Engine engine, int setId, double ambient, bool perFieldType)
        : m_engine(engine), m_setId(setId), m_ambient(ambient), m_perFieldType(perFieldType) {}

    std::string text() {
        return m_engine == Engine::Sqlite ? sqlite() : postgres();
    }

private:
    std::string number(double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        std::string out = text;
        if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // a REAL, never an INTEGER
        if (m_engine == Engine::Sqlite) m_readBack.check(out, v);
        return out;
    }

    // The rows of cat, one a name, in the catalogue's order: where two names
    // fold alike, the first is kept, and each says what a lookup of it finds.
    std::string unitRows() {
        std::string rows;
        const bool pg = m_engine == Engine::Postgres;
        const auto add = [&](std::wstring_view name) {
            const UnitLookup found = findUnit(name);
            int basis = 0;
            double factor = 1, offset = 0;
            if (found.index >= 0) {
                const UnitDef& def = UnitCatalogue[found.index];
                if (def.basis == BASIS_MASS || def.basis == BASIS_MOLE || def.basis == BASIS_VOLUME) basis = def.basis;
                factor = def.factor;
                offset = found.gauge ? m_ambient : def.offset;
            } else if (!found.passesToInternal && !found.percent) {
                return;  // not a unit
            }
            const std::string text = CString(std::wstring(name)).toUtf8();
            const char* yes = pg ? "true" : "1";
            const char* no = pg ? "false" : "0";
            rows += rows.empty() ? "\n  (" : ",\n  (";
            rows += (pg ? "lower(" + quoted(text) + ")" : quoted(text)) + ", " + std::to_string(basis) + ", " +
                    number(factor) + ", " + number(offset) + ", " + (found.passesToInternal ? yes : no) + ", " +
                    (found.passesToUser ? yes : no) + ", " + (found.percent ? yes : no) + ")";
        };
        for (const wchar_t* name : {L"", L"Vessel-Volume", L"Bed Volume", L"% max", L"Percent"}) add(name);
        for (const UnitDef& def : UnitCatalogue) add(def.name);
        return rows;
    }

    // The UOM type that a field type of type `type` (a column) looks up for
    // a stored unit of refining basis `basis`.
    static std::string refined(const std::string& type, const std::string& basis) {
        return "CASE WHEN " + basis + " = 0 THEN " + type + " WHEN " + type + " IN ('amount', 'amtandpct') THEN " +
               "CASE " + basis + " WHEN 1 THEN 'mass' WHEN 2 THEN 'mole' ELSE 'volume' END WHEN " + type +
               " = 'flow rate' THEN CASE " + basis +
               " WHEN 1 THEN 'massflowrate' WHEN 2 THEN 'moleflowrate' ELSE 'volumeflowrate' END ELSE " + type +
               " END";
    }

    // The converted value of column V, and of an integer column as the run
    // stores it. X is V in internal units.
    struct Values {
        std::string y, stored;
    };
    static std::string replaced(std::string text, std::string_view name, const std::string& by) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + by.size()))
            text.replace(at, name.size(), by);
        return text;
    }
    Values values(const std::string& v) const {
        const bool pg = m_engine == Engine::Postgres;
        const std::string x = "CASE WHEN f.pass_in THEN V ELSE V * f.factor + f.off END";
        const std::string y = replaced("(((" + x + ") - t.off) / t.factor)", "V", v);
        const std::string whole = pg ? "trunc(Y)" : "CAST(Y AS INTEGER)";
        const std::string nearest = pg ? "round(Y)" : "CAST(round(Y) AS INTEGER)";
        // 2^50: four ulps of a whole number, scaled exactly.
        const std::string stored = replaced("CASE WHEN " + nearest + " <> " + whole + " AND abs(Y - round(Y)) * "
                                            "1125899906842624.0" + std::string(pg ? "::float8" : "") + " <= abs(round(Y)) THEN " + nearest + " ELSE " +
                                            whole + " END", "Y", "(" + y + ")");
        return {y, stored};
    }

    // A magnitude below which no value's conversion overflows, whatever the
    // two units: |v| * largest factor + both offsets, over the smallest
    // factor, stays below half the largest double.
    double safeBound() const {
        double largest = 1, smallest = 1, offsets = std::fabs(m_ambient);
        for (const UnitDef& def : UnitCatalogue) {
            largest = std::max(largest, def.factor);
            smallest = std::min(smallest, def.factor);
            offsets = std::max(offsets, std::fabs(def.offset));
        }
        return (std::numeric_limits<double>::max() / 4 * smallest - 2 * offsets) / largest;
    }

    std::string update(const std::string& table, const std::string& dv, const std::string& lv, const std::string& uom,
                       const std::string& fieldType) {
        const bool pg = m_engine == Engine::Postgres;
        const Values d = values("d." + dv);
        const Values l = values(pg ? "d." + lv + "::float8" : "d." + lv);
        const std::string noValue = pg ? "1e35::float8" : "1e35";
        const std::string newDouble = "CASE WHEN d." + dv + " IS NULL OR d." + dv + " = " + noValue + " THEN d." + dv +
                                      " ELSE " + d.y + " END";
        const std::string newLong = "CASE WHEN d." + dv + " IS NULL THEN " + l.stored + " ELSE d." + lv + " END";
        std::string fits;
        std::string written;
        if (pg) {
            // An overflow is the server's error; NaN is stored, and is not a number.
            // With finite factors a result is NaN only where the value is.
            fits = "(d." + dv + " IS NOT NULL OR " + l.stored + " BETWEEN -2147483648 AND 2147483647)"
                   " AND (d." + dv + " IS NULL OR d." + dv + " <> 'NaN'::float8)";
            // Rows that would not change are not written, as the run writes none.
            written = "\n  AND (d." + dv + ", d." + lv + "::float8, d." + uom + ") IS DISTINCT FROM (" + newDouble +
                      ", " + newLong + ", t.unit)";
        } else {
            // Not a number reads as NULL; 9e999 is infinity. No value below
            // the bound can overflow, so only larger ones are worked out twice.
            // (Two terms: one iif() of both took a fifth longer.)
            fits = "(d." + dv + " IS NOT NULL OR " + l.stored + " BETWEEN -2147483648 AND 2147483647)\n  AND (d." + dv +
                   " IS NULL OR abs(d." + dv + ") < " + number(safeBound()) + " OR d." + dv + " = 1e35 OR (" + d.y +
                   " IS NOT NULL AND (abs(" + d.y + ") < 9e999 OR abs(d." + dv + ") >= 9e999)))";
        }
        return "UPDATE " + table + " AS d SET " + dv + " = " + newDouble + ",\n  " + lv + " = " +
               (pg ? "(" + newLong + ")::int4" : newLong) + ",\n  " + uom + " = t.unit\n" +
               (m_perFieldType ? "FROM cat AS f, ftgt AS t\n" : "FROM cat AS f, lib AS l, tgt AS t\n") +
               "WHERE f.name = " + (pg ? "lower(d." + uom + ")" : "d." + uom) + " AND NOT f.percent AND " +
               (m_perFieldType ? "t.key = d." + fieldType + (pg ? "::int8" : "") + " * 4 + f.basis"
                               : "l.id = d." + fieldType + " AND t.key = l.tkey + f.basis") +
               "\n  AND (d." + dv + " IS NOT NULL OR d." + lv +
               " IS NOT NULL)\n  AND " + fits + written + ";\n";
    }

    // A target's key: the UOM type's number times 4 plus the refining basis,
    // or with --per-field-type the field type's id times 4 plus the basis.
    // One integer key a join, so that no plan fans a row out over the four
    // bases before it knows the stored unit's.
    std::string sqlite() {
        const std::string set = std::to_string(m_setId);
        return ".bail on\n"
               "BEGIN IMMEDIATE;\n"
               "CREATE TEMP TABLE cat (name TEXT PRIMARY KEY COLLATE NOCASE, basis INTEGER, factor REAL, off REAL,"
               " pass_in INTEGER, pass_out INTEGER, percent INTEGER) WITHOUT ROWID;\n"
               "INSERT OR IGNORE INTO cat VALUES" + unitRows() + ";\n"
               "CREATE TEMP TABLE first (id INTEGER PRIMARY KEY, type TEXT NOT NULL);\n"
               // SQLite takes the bare UOMBasis from the row of min(rowid).
               "INSERT INTO first SELECT FieldTypeID, lower(UOMBasis) FROM (SELECT FieldTypeID, UOMBasis, min(rowid)"
               " FROM TblFieldLibrary WHERE FieldTypeID IS NOT NULL GROUP BY FieldTypeID) WHERE UOMBasis <> '';\n"
               "CREATE TEMP TABLE types (n INTEGER PRIMARY KEY, type TEXT NOT NULL UNIQUE);\n"
               "INSERT INTO types (type) SELECT DISTINCT type FROM first;\n"
               "CREATE TEMP TABLE lib (id INTEGER PRIMARY KEY, tkey INTEGER NOT NULL);\n"
               "INSERT INTO lib SELECT l.id, k.n * 4 FROM first AS l JOIN types AS k ON k.type = l.type;\n"
               "CREATE TEMP TABLE uset (type TEXT PRIMARY KEY COLLATE NOCASE, unit TEXT NOT NULL) WITHOUT ROWID;\n"
               "INSERT OR IGNORE INTO uset SELECT UOMType, coalesce(Unit, '') FROM TblUOMSetDetail"
               " WHERE UOMSetID = " + set + " AND UOMType IS NOT NULL ORDER BY rowid;\n"
               "CREATE TEMP TABLE tgt (key INTEGER PRIMARY KEY, unit TEXT, factor REAL, off REAL);\n"
               "INSERT INTO tgt SELECT k.n * 4 + b.column1, coalesce(s.unit, ''),"
               " iif(c.pass_out IS NOT 0, 1.0, c.factor), iif(c.pass_out IS NOT 0, 0.0, c.off)\n"
               "  FROM types AS k, (VALUES (0), (1), (2), (3)) AS b\n"
               "  LEFT JOIN uset AS s ON s.type = " + refined("k.type", "b.column1") + "\n"
               "  LEFT JOIN cat AS c ON c.name = coalesce(s.unit, '');\n" +
               (m_perFieldType ? "CREATE TEMP TABLE ftgt (key INTEGER PRIMARY KEY, unit TEXT, factor REAL, off REAL);\n"
                                 "INSERT INTO ftgt SELECT l.id * 4 + t.key - l.tkey, t.unit, t.factor, t.off"
                                 " FROM lib AS l JOIN tgt AS t ON t.key BETWEEN l.tkey AND l.tkey + 3;\n"
                               : "") +
               update("TblFieldData", "DoubleValue", "LongValue", "UOM", "FieldTypeID") +
               "COMMIT;\n";
    }

    std::string postgres() {
        const std::string set = std::to_string(m_setId);
        return "SET jit = off;\n"
               "SET work_mem = '64MB';\n"
               "BEGIN;\n"
               "CREATE TEMP TABLE cat (name text PRIMARY KEY, basis int, factor float8, off float8,"
               " pass_in bool, pass_out bool, percent bool) ON COMMIT DROP;\n"
               "INSERT INTO cat VALUES" + unitRows() + "\nON CONFLICT DO NOTHING;\n"
               "CREATE TEMP TABLE first ON COMMIT DROP AS SELECT id, type FROM (SELECT DISTINCT ON (\"FieldTypeID\")"
               " \"FieldTypeID\" AS id, lower(\"UOMBasis\") AS type FROM \"TblFieldLibrary\""
               " WHERE \"FieldTypeID\" IS NOT NULL ORDER BY \"FieldTypeID\", ctid) AS l WHERE type <> '';\n"
               "CREATE TEMP TABLE types ON COMMIT DROP AS SELECT row_number() OVER () AS n, type"
               " FROM (SELECT DISTINCT type FROM first) AS k;\n"
               "CREATE TEMP TABLE lib ON COMMIT DROP AS SELECT l.id, k.n * 4 AS tkey FROM first AS l"
               " JOIN types AS k USING (type);\n"
               "CREATE TEMP TABLE tgt ON COMMIT DROP AS\n"
               "  WITH uset AS (SELECT DISTINCT ON (lower(\"UOMType\")) lower(\"UOMType\") AS type,"
               " coalesce(\"Unit\", '') AS unit FROM \"TblUOMSetDetail\" WHERE \"UOMSetID\" = " + set +
               " AND \"UOMType\" IS NOT NULL ORDER BY lower(\"UOMType\"), ctid)\n"
               "  SELECT k.n * 4 + b.basis AS key, coalesce(s.unit, '') AS unit,"
               " CASE WHEN c.pass_out IS NOT FALSE THEN 1.0::float8 ELSE c.factor END AS factor,"
               " CASE WHEN c.pass_out IS NOT FALSE THEN 0.0::float8 ELSE c.off END AS off\n"
               "  FROM types AS k CROSS JOIN (VALUES (0), (1), (2), (3)) AS b(basis)\n"
               "  LEFT JOIN uset AS s ON s.type = " + refined("k.type", "b.basis") + "\n"
               "  LEFT JOIN cat AS c ON c.name = lower(coalesce(s.unit, ''));\n" +
               (m_perFieldType ? "CREATE TEMP TABLE ftgt ON COMMIT DROP AS SELECT l.id::int8 * 4 + t.key - l.tkey AS key,"
                                 " t.unit, t.factor, t.off FROM lib AS l JOIN tgt AS t"
                                 " ON t.key BETWEEN l.tkey AND l.tkey + 3;\nANALYZE cat, ftgt;\n"
                               : "ANALYZE cat, lib, tgt;\n") +
               update("\"TblFieldData\"", "\"DoubleValue\"", "\"LongValue\"", "\"UOM\"", "\"FieldTypeID\"") +
               "COMMIT;\n";
    }

    Engine m_engine;
    int m_setId;
    double m_ambient;
    bool m_perFieldType;
    SqliteReadBack m_readBack;
};

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: set_based_sql sqlite|postgres SET_ID [--ambient-pressure PA] [--per-field-type]\n";
    std::string_view engine;
    int setId = -1;
    double ambient = 101325.0;
    bool perFieldType = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--ambient-pressure" && i + 1 < argc) ambient = std::atof(argv[++i]);
        else if (a == "--per-field-type") perFieldType = true;
        else if (engine.empty()) engine = a;
        else if (setId < 0) setId = std::atoi(argv[i]);
        else setId = -2;
    }
    if (setId < 0 || (engine != "sqlite" && engine != "postgres")) {
        std::fputs(usage, stderr);
        return 2;
    }
    Script script(engine == "sqlite" ? Engine::Sqlite : Engine::Postgres, setId, ambient, perFieldType);
    std::fputs(script.text().c_str(), stdout);
    return 0;
}
