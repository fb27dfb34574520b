// Writes a project database for the benchmarks: ROWS stored values spread
// over TYPES field types, with or without the indexes of our own schema, and
// two UOM sets in the project's own TblUOMSetDetail.
//
//   make_project OUT --rows N [--types T] [--no-indexes] [--seed S]
//
// The rows mix every path of a run: the three refinements of "Amount",
// "AmtAndPct" and "Flow Rate" by the stored unit's basis, gauge pressures,
// temperatures with offsets, [LongValue] fields that are truncated, and one
// row in 64 that a run leaves alone (NULL unit, "Percent", no value, a field
// type missing from the library, a field type without a UOM type). The field
// library repeats its first id at its end with another UOM type, so a program
// that does not keep the first row of an id gives other results.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/SqliteHandles.h"

namespace {

using bench::Db;
using bench::Stmt;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_project: %s\n", what.c_str());
    std::exit(1);
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        die(std::string(what) + ": " + sqlite3_errmsg(db) + " (" + std::to_string(rc) + ")");
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), db, sql);
    return Stmt(raw);
}

// A field's UOM type and the units its values are stored in; `integer`
// fields keep every other value in [LongValue].
struct Kind {
    const char* uomType;
    const char* units[3];
    double base;
    bool integer;
};

// clang-format off
const Kind KINDS[] = {
    {"Temperature",   {"F", "C", "R"},                   150.0,  false},
    {"Pressure",      {"psia", "atm", "kPa"},            120.0,  false},
    {"GaugePressure", {"psig", "bar(g)", "mbar(g)"},     50.0,   false},
    {"Flow Rate",     {"lb/h", "kmole/h", "gal/min"},    1.2e4,  false},
    {"Amount",        {"lb", "gmole", "US gal"},         4.0e3,  false},
    {"AmtAndPct",     {"kg", "lbmole", "liter"},         75.0,   false},
    {"Power",         {"BTU/h", "kw", "HP"},             2.5e6,  false},
    {"MassDensity",   {"lb/Cubic ft", "g/cc", "lb/gal"}, 55.0,   false},
    {"Length",        {"in", "ft", "mm"},                24.0,   true},
    {"Time",          {"h", "min", "day"},               36.0,   true},
    {"Energy",        {"BTU", "kcal", "KJ"},             9.0e5,  false},
    {"MassPrice",     {"USD/kg", "USD/lb", "euro/g"},    3.5,    false},
};

// Set 1 is metric engineering, set 2 imperial; both name every type a run
// asks for after refinement.
const char* SET_ROWS[][3] = {
    {"Temperature",    "C",          "F"},
    {"Pressure",       "bar",        "psia"},
    {"GaugePressure",  "kPa(g)",     "psig"},
    {"MassFlowRate",   "kg/h",       "lb/h"},
    {"MoleFlowRate",   "kmole/s",    "lbmole/s"},
    {"VolumeFlowRate", "Cubic m/h",  "gal/min"},
    {"Mass",           "kg",         "lb"},
    {"Mole",           "kmole",      "lbmole"},
    {"Volume",         "Cubic m",    "US gal"},
    {"Power",          "kw",         "BTU/h"},
    {"MassDensity",    "kg/Cubic m", "lb/Cubic ft"},
    {"Length",         "mm",         "in"},
    {"Time",           "s",          "min"},
    {"Energy",         "KJ",         "BTU"},
    {"MassPrice",      "euro/kg",    "USD/lb"},
};
// clang-format on

constexpr long KIND_COUNT = static_cast<long>(std::size(KINDS));

const char* SCHEMA =
    "CREATE TABLE \"TblFieldData\" (\"FieldID\" INTEGER, \"GroupID\" INTEGER, \"SubGroupIndex\" INTEGER,"
    " \"FieldTypeID\" INTEGER, \"DoubleValue\" REAL, \"LongValue\" INTEGER, \"UOM\" TEXT,"
    " \"StringValue\" TEXT, \"OpFieldID\" INTEGER);"
    "CREATE TABLE \"TblFieldLibrary\" (\"FieldTypeID\" INTEGER, \"FieldName\" TEXT, \"UOMBasis\" TEXT,"
    " \"FieldType\" TEXT);"
    "CREATE TABLE \"TblUOMSetDetail\" (\"UOMSetID\" INTEGER, \"UOMType\" TEXT, \"Unit\" TEXT);";

const char* INDEXES =
    "CREATE INDEX \"IdxFieldLibraryType\" ON \"TblFieldLibrary\" (\"FieldTypeID\");"
    "CREATE INDEX \"IdxUOMSetDetailSet\" ON \"TblUOMSetDetail\" (\"UOMSetID\");";

// A fixed scramble of the row number, so that neighbouring rows name field
// types far apart and no program gains by remembering the last one.
std::uint64_t scramble(std::uint64_t x, std::uint64_t seed) {
    x += seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct Options {
    std::string out;
    long rows = -1;
    long types = 2000;
    bool indexes = true;
    std::uint64_t seed = 1;
};

long number(const char* text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0) die(std::string("bad ") + what + ": " + text);
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* what) {
            if (i + 1 >= argc) die(std::string(what) + " needs a value");
            return number(argv[++i], what);
        };
        if (a == "--rows") o.rows = value("--rows");
        else if (a == "--types") o.types = value("--types");
        else if (a == "--seed") o.seed = static_cast<std::uint64_t>(value("--seed"));
        else if (a == "--no-indexes") o.indexes = false;
        else if (a == "--indexes") o.indexes = true;
        else if (!a.empty() && a[0] == '-') die("unknown option " + a);
        else if (o.out.empty()) o.out = a;
        else die("one output file only");
    }
    if (o.out.empty() || o.rows < 0)
        die("usage: make_project OUT --rows N [--types T] [--no-indexes] [--seed S]");
    if (o.types < 1) die("--types must be at least 1");
    return o;
}

void writeLibrary(sqlite3* db, long types) {
    Stmt lib = prepare(db, "INSERT INTO TblFieldLibrary VALUES (?, ?, ?, 'Double')");
    const auto add = [&](long id, const char* uomType) {
        const std::string name = "Field " + std::to_string(id);
        sqlite3_reset(lib.get());
        sqlite3_bind_int64(lib.get(), 1, id);
        sqlite3_bind_text(lib.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(lib.get(), 3, uomType, -1, SQLITE_STATIC);
        check(sqlite3_step(lib.get()), db, "library row");
    };
    for (long id = 1; id <= types; ++id) add(id, KINDS[(id - 1) % KIND_COUNT].uomType);
    add(types + 1, "");               // a field type without a UOM type
    add(1, KINDS[1].uomType);         // a later row of id 1: never the one found
}

void writeSets(sqlite3* db) {
    Stmt set = prepare(db, "INSERT INTO TblUOMSetDetail VALUES (?, ?, ?)");
    for (int id = 1; id <= 2; ++id)
        for (const auto& row : SET_ROWS) {
            sqlite3_reset(set.get());
            sqlite3_bind_int(set.get(), 1, id);
            sqlite3_bind_text(set.get(), 2, row[0], -1, SQLITE_STATIC);
            sqlite3_bind_text(set.get(), 3, row[id], -1, SQLITE_STATIC);
            check(sqlite3_step(set.get()), db, "set row");
        }
}

void writeValues(sqlite3* db, const Options& o) {
    Stmt val = prepare(db, "INSERT INTO TblFieldData VALUES (?, ?, 0, ?, ?, ?, ?, NULL, 0)");
    sqlite3_stmt* st = val.get();
    for (long i = 0; i < o.rows; ++i) {
        const std::uint64_t h = scramble(static_cast<std::uint64_t>(i), o.seed);
        long type = static_cast<long>(h % static_cast<std::uint64_t>(o.types)) + 1;
        const Kind& kind = KINDS[(type - 1) % KIND_COUNT];
        const char* unit = kind.units[(h >> 20) % 3];
        const double value = kind.base * (1.0 + static_cast<double>((h >> 32) % 1000) / 1000.0);
        const bool integer = kind.integer && ((h >> 40) & 1);
        bool noValue = false;
        // One row in 64 takes one of the ways a run leaves a row alone.
        if (i % 64 == 63) {
            switch ((i / 64) % 5) {
                case 0: unit = nullptr; break;
                case 1: unit = "PERCENT"; break;
                case 2: noValue = true; break;
                case 3: type = o.types + 2; break;
                case 4: type = o.types + 1; break;
            }
        }
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, i + 1);
        sqlite3_bind_int64(st, 2, i / 100 + 1);
        sqlite3_bind_int64(st, 3, type);
        if (noValue || integer) sqlite3_bind_null(st, 4);
        else sqlite3_bind_double(st, 4, value);
        if (!noValue && integer) sqlite3_bind_int64(st, 5, static_cast<long>(value));
        else sqlite3_bind_null(st, 5);
        if (unit) sqlite3_bind_text(st, 6, unit, -1, SQLITE_STATIC);
        else sqlite3_bind_null(st, 6);
        check(sqlite3_step(st), db, "value row");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::error_code ec;
    std::filesystem::remove(o.out, ec);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(o.out.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    check(rc, raw, "open");
    check(sqlite3_exec(raw, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), raw,
          "pragmas");
    check(sqlite3_exec(raw, SCHEMA, nullptr, nullptr, nullptr), raw, "schema");
    check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw, "begin");
    writeLibrary(raw, o.types);
    writeSets(raw);
    writeValues(raw, o);
    if (o.indexes) check(sqlite3_exec(raw, INDEXES, nullptr, nullptr, nullptr), raw, "indexes");
    check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw, "commit");
    std::printf("%s: %ld rows, %ld field types, %s\n", o.out.c_str(), o.rows, o.types,
                o.indexes ? "with indexes" : "no indexes");
    return 0;
}
