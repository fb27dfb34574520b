// tavrolin demo: writes an example project with a few hundred stored values
// and three UOM sets, to try the other commands on.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Streams.h"
#include "job/Databases.h"
#include "cli/ExitStatus.h"
#include "job/Files.h"
#include "job/ProjectSchema.h"

namespace tavrolin::cli {

using namespace tavrolin::job;

namespace {

// clang-format off
struct FieldType { int id; const char* name; const char* uomType; const char* fieldType; };
const FieldType FIELD_TYPES[] = {
    { 1, "Temperature",          "Temperature",         "Double"},
    { 2, "Pressure",             "Pressure",            "Double"},
    { 3, "Relief Set Pressure",  "GaugePressure",       "Double"},
    { 4, "Flow",                 "Flow Rate",           "Double"},
    { 5, "Holdup",               "Amount",              "Double"},
    { 6, "Duty",                 "Power",               "Double"},
    { 7, "Density",              "MassDensity",         "Double"},
    { 8, "Viscosity",            "Viscosity",           "Double"},
    { 9, "Tray Spacing",         "Length",              "Long"},
    {10, "Residence Time",       "Time",                "Double"},
    {11, "Feed Cost",            "PricePerMass",        "Double"},
    {12, "Heat Capacity",        "SpecificHeat",        "Double"},
    {13, "Thermal Conductivity", "ThermalConductivity", "Double"},
    {14, "Heat of Reaction",     "MolarEnergy",         "Double"},
    {15, "Stage Efficiency",     "Percent",             "Double"},
    {16, "Number of Stages",     "",                    "Long"},
    {17, "Operating Hours",      "Time",                "Long"},
};

// One unit per UOM type for each set: 1 SI, 2 US customary, 3 metric engineering.
struct SetUnit { const char* uomType; const char* si; const char* us; const char* metric; };
const SetUnit SET_UNITS[] = {
    {"Temperature",         "K",              "F",               "C"},
    {"Pressure",            "kPa",            "psia",            "bar"},
    {"GaugePressure",       "kPa(g)",         "psig",            "bar(g)"},
    {"MassFlowRate",        "kg/s",           "lb/h",            "kg/h"},
    {"MoleFlowRate",        "kmole/s",        "lbmole/s",        "kmole/h"},
    {"VolumeFlowRate",      "Cubic m/s",      "gal/min",         "Cubic m/h"},
    {"Mass",                "kg",             "lb",              "metric tonne"},
    {"Mole",                "kmole",          "lbmole",          "kmole"},
    {"Volume",              "Cubic m",        "gal",             "liter"},
    {"Power",               "kw",             "BTU/h",           "kcal/h"},
    {"MassDensity",         "kg/Cubic m",     "lb/Cubic ft",     "g/cc"},
    {"Viscosity",           "N-s/sqm",        "cp",              "cp"},
    {"Length",              "m",              "in",              "mm"},
    {"Time",                "s",              "h",               "min"},
    {"PricePerMass",        "USD/kg",         "USD/lb",          "euro/kg"},
    {"SpecificHeat",        "KJ/kg-K",        "BTU/lb-R",        "kcal/kg-K"},
    {"ThermalConductivity", "watt/m-K",       "BTU-ft/h-sqft-R", "kcal-m/h-sqm-K"},
    {"MolarEnergy",         "kj/kmole",       "BTU/lbmol",       "kcal/kmole"},
};

// How the demo stores each field type: units in the mix a real project
// accumulates, and a base value to vary around.
struct Stored { int fieldType; const char* unit; double base; double spread; };
const Stored STORED[] = {
    { 1, "F",            150.0,   120.0}, { 1, "C",          80.0,    60.0},
    { 2, "psia",         120.0,    80.0}, { 2, "bar",         8.0,     5.0},
    { 3, "psig",          50.0,    40.0}, { 3, "bar(g)",      3.5,     2.5},
    { 4, "lb/h",       12000.0,  8000.0}, { 4, "kmole/h",   210.0,   150.0},
    { 4, "gal/min",      350.0,   250.0},
    { 5, "lb",          4000.0,  3000.0}, { 5, "kmole",      35.0,    20.0},
    { 5, "Cubic m",       12.0,     9.0},
    { 6, "BTU/h",    2.5e6,    1.5e6},    { 6, "kw",        650.0,   400.0},
    { 7, "lb/Cubic ft",   55.0,    10.0},
    { 8, "cp",             0.9,     0.6},
    {10, "min",           15.0,    10.0},
    {11, "USD/lb",         0.45,    0.2},
    {12, "BTU/lb-R",       0.55,    0.3},
    {13, "BTU-ft/h-sqft-R", 0.08,   0.05},
    {14, "kcal/mole",    -12.0,     8.0},
    {15, "Percent",       72.0,    15.0},
};
// clang-format on

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, SqliteClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

struct DemoError {
    std::string message;
};

void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DemoError{std::string(what) + ": " + sqlite3_errmsg(db)};
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), "prepare");
    return Stmt(raw);
}

void bindText(sqlite3_stmt* st, int i, const char* text) {
    if (text)
        sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, i);
}

// A small deterministic generator, so that every demo project is the same.
struct Lcg {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// One stored value of the demo.
struct DemoValue {
    int fieldId;
    int group;
    int fieldType;
    std::optional<double> dbl;
    std::optional<int> lng;
    const char* unit;
};

// The demo's stored values, the same for every demo project.
std::vector<DemoValue> demoValues() {
    std::vector<DemoValue> values;
    Lcg random;
    int fieldId = 1000;
    constexpr int STREAMS = 12;
    for (int group = 1; group <= STREAMS; ++group) {
        for (const Stored& s : STORED) {
            const double v = s.base + (random.next() - 0.5) * s.spread;
            values.push_back({++fieldId, group, s.fieldType, v, std::nullopt, s.unit});
        }
        // Integer fields: a length in inches, hours of operation, a count.
        values.push_back({++fieldId, group, 9, std::nullopt, 18 + (group % 3) * 6, "in"});
        values.push_back({++fieldId, group, 17, std::nullopt, 8000 + group * 10, "h"});
        values.push_back({++fieldId, group, 16, std::nullopt, 10 + group, ""});
        // Values not yet entered: NULLs and the unset marker.
        values.push_back({++fieldId, group, 1, std::nullopt, std::nullopt, "F"});
        values.push_back({++fieldId, group, 2, 1e35, std::nullopt, "psia"});
        values.push_back({++fieldId, group, 6, 0.0, std::nullopt, nullptr});
    }
    return values;
}

// Text of the demo's own as an SQL literal (none of it comes from outside).
std::string literal(const char* text) {
    if (text == nullptr) return "NULL";
    std::string out = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c;
        if (*c == '\'') out += '\'';
    }
    return out + "'";
}

std::string literal(std::optional<double> v) {
    if (!v) return "NULL";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", *v);
    return buffer;
}

// The demo on a PostgreSQL database: the tables made in one transaction with
// the rows, refused when the database holds project tables already.
int writeDemoOnServer(const std::string& name) {
    const std::string shown = displayName(name);
    std::string script = "BEGIN;\n";
    // Without IF NOT EXISTS, an existing project stops the demo before it writes.
    std::string schema = PROJECT_SCHEMA_POSTGRES_SQL;
    for (std::size_t at; (at = schema.find("IF NOT EXISTS ")) != std::string::npos;) schema.erase(at, 14);
    script += schema;
    for (const FieldType& t : FIELD_TYPES)
        script += "INSERT INTO \"TblFieldLibrary\" VALUES (" + std::to_string(t.id) + ", " + literal(t.name) + ", " +
                  literal(t.uomType) + ", " + literal(t.fieldType) + ");\n";
    for (int id = 1; id <= 3; ++id) {
        for (const SetUnit& u : SET_UNITS)
            script += "INSERT INTO \"TblUOMSetDetail\" VALUES (" + std::to_string(id) + ", " + literal(u.uomType) + ", " +
                      literal(id == 1 ? u.si : id == 2 ? u.us : u.metric) + ");\n";
    }
    const std::vector<DemoValue> values = demoValues();
    for (const DemoValue& v : values)
        script += "INSERT INTO \"TblFieldData\" VALUES (" + std::to_string(v.fieldId) + ", " + std::to_string(v.group) +
                  ", 0, " + std::to_string(v.fieldType) + ", " + literal(v.dbl) + ", " +
                  (v.lng ? std::to_string(*v.lng) : std::string("NULL")) + ", " + literal(v.unit) + ", NULL, 0);\n";
    script += "COMMIT;\n";
    try {
        CDaoDatabase db;
        db.Open(name);
        db.Execute(script);
        db.Close();
    } catch (const CDaoException& e) {
        const std::string text = hidePasswords(e.m_pErrorInfo->m_strDescription.toUtf8(), name);
        if (text.find("42P07") != std::string::npos) {
            std::fprintf(stderr, "tavrolin demo: %s holds project tables already; choose another database\n",
                         shown.c_str());
            return EXIT_USAGE;
        }
        std::fprintf(stderr, "tavrolin demo: could not write %s: %s\n", shown.c_str(), text.c_str());
        return EXIT_DATABASE;
    }
    if (!quiet()) std::printf("%s: %zu stored values, %zu field types, UOM sets 1 (SI), 2 (US customary), 3 (metric engineering)\n",
                shown.c_str(), values.size(), std::size(FIELD_TYPES));
    return EXIT_OK;
}

void insertValue(sqlite3* db, sqlite3_stmt* st, int fieldId, int group, int fieldType, std::optional<double> dbl,
                 std::optional<int> lng, const char* unit) {
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, fieldId);
    sqlite3_bind_int(st, 2, group);
    sqlite3_bind_int(st, 3, 0);
    sqlite3_bind_int(st, 4, fieldType);
    if (dbl) sqlite3_bind_double(st, 5, *dbl); else sqlite3_bind_null(st, 5);
    if (lng) sqlite3_bind_int(st, 6, *lng); else sqlite3_bind_null(st, 6);
    bindText(st, 7, unit);
    sqlite3_bind_null(st, 8);
    sqlite3_bind_int(st, 9, 0);
    check(db, sqlite3_step(st), "insert a stored value");
}

int writeDemo(const std::string& path) {
    if (isServerName(path)) return writeDemoOnServer(path);
    if (pathExists(path)) {
        std::fprintf(stderr, "tavrolin demo: %s exists already; choose a new file name\n", path.c_str());
        return EXIT_USAGE;
    }
    const std::string folder = folderOf(path);
    if (!isDirectory(folder)) {
        std::fprintf(stderr, "tavrolin demo: the folder of %s does not exist; create it first\n", path.c_str());
        return EXIT_USAGE;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "tavrolin demo: permission denied: %s cannot be written in %s\n", path.c_str(),
                     folder.c_str());
        return EXIT_USAGE;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    try {
        check(db.get(), rc, "create the file");
        check(db.get(), sqlite3_exec(db.get(), PROJECT_SCHEMA_SQL, nullptr, nullptr, nullptr), "create the tables");
        check(db.get(), sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), "begin");

        Stmt lib = prepare(db.get(), "INSERT INTO \"TblFieldLibrary\" VALUES (?, ?, ?, ?)");
        for (const FieldType& t : FIELD_TYPES) {
            sqlite3_reset(lib.get());
            sqlite3_bind_int(lib.get(), 1, t.id);
            bindText(lib.get(), 2, t.name);
            bindText(lib.get(), 3, t.uomType);
            bindText(lib.get(), 4, t.fieldType);
            check(db.get(), sqlite3_step(lib.get()), "insert a field type");
        }

        Stmt set = prepare(db.get(), "INSERT INTO \"TblUOMSetDetail\" VALUES (?, ?, ?)");
        for (int id = 1; id <= 3; ++id) {
            for (const SetUnit& u : SET_UNITS) {
                sqlite3_reset(set.get());
                sqlite3_bind_int(set.get(), 1, id);
                bindText(set.get(), 2, u.uomType);
                bindText(set.get(), 3, id == 1 ? u.si : id == 2 ? u.us : u.metric);
                check(db.get(), sqlite3_step(set.get()), "insert a UOM set row");
            }
        }

        Stmt val = prepare(db.get(), "INSERT INTO \"TblFieldData\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const std::vector<DemoValue> values = demoValues();
        for (const DemoValue& v : values)
            insertValue(db.get(), val.get(), v.fieldId, v.group, v.fieldType, v.dbl, v.lng, v.unit);
        check(db.get(), sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), "commit");
        if (!quiet()) std::printf("%s: %zu stored values, %zu field types, UOM sets 1 (SI), 2 (US customary), 3 (metric engineering)\n",
                    path.c_str(), values.size(), std::size(FIELD_TYPES));
    } catch (const DemoError& e) {
        db.reset();
        std::remove(path.c_str());
        std::fprintf(stderr, "tavrolin demo: could not write %s: %s; check that its folder exists and is writable\n",
                     path.c_str(), e.message.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

void addDemoCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("demo", "Write an example project with three UOM sets to FILE");
    auto path = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "The new project file (must not exist), or a postgresql:// URI of a database without project tables")->required();
    cmd->callback([path, &status] { status = writeDemo(*path); });
}

}  // namespace tavrolin::cli
