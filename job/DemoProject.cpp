// The example project, written through the record-set layer in one load.
#include "tavrolin/DemoProject.h"

#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "job/Failure.h"
#include "job/Files.h"
#include "job/Stop.h"
#include "tavrolin/Database.h"

namespace tavrolin {

namespace {

using job::Stop;

// clang-format off
struct FieldType { int id; const char* name; const char* uomType; const char* fieldType; };
// The ids are repeated as plain numbers in STORED and in demoValues, so a renumbering has to be
// made in all three places. "Flow Rate" and "Amount" have no row of their own in SET_UNITS, which
// lists mass, mole and volume units separately. An empty uomType marks a plain count.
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
// Each row here becomes three rows of TblUOMSetDetail, one per set, so these 18 rows give 54.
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
// The spread is the full width of the range, not the distance from the base: 150 F with a spread
// of 120 gives values from 90 up to 210. Types 9, 16 and 17 are absent because they hold integers,
// which demoValues adds itself. Each row draws one random number, so inserting or moving a row
// changes the values drawn after it.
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

// A small deterministic generator, so that every demo project is the same.
struct Lcg {
    // The fixed seed is what makes the sequence repeat. Being unsigned, the state wraps modulo 2
    // to the 64th on overflow, which is well defined and part of the generator.
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2 to the
        // 53rd, so the result is at least 0 and less than 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// One stored value of the demo.
struct DemoValue {
    int fieldId;
    int group;
    int fieldType;
    // At most one of dbl and lng is set. With both empty, the row is still written, with no value
    // in either column.
    std::optional<double> dbl;
    std::optional<int> lng;
    // A null pointer and "" differ: text() turns the first into a default DaoValue and keeps the
    // second as an empty text.
    const char* unit;
};

// The demo's stored values, the same for every demo project.
std::vector<DemoValue> demoValues() {
    std::vector<DemoValue> values;
    Lcg random;
    // Raised before each use, so the first id is 1001. A group has 22 rows from STORED and 6 added
    // below, so 12 groups make 336 values, with ids up to 1336.
    int fieldId = 1000;
    constexpr int STREAMS = 12;
    for (int group = 1; group <= STREAMS; ++group) {
        for (const Stored& s : STORED) {
            // Taking 0.5 off centres the draw on the base: a draw of 0.75 for the 150 F row gives
            // 150 + 0.25 * 120 = 180.
            const double v = s.base + (random.next() - 0.5) * s.spread;
            values.push_back({++fieldId, group, s.fieldType, v, std::nullopt, s.unit});
        }
        // Integer fields: a length in inches, hours of operation, a count.
        values.push_back({++fieldId, group, 9, std::nullopt, 18 + (group % 3) * 6, "in"});
        // Both this value and the count below grow with the group: hours run from 8010 to 8120 and
        // stages from 11 to 22, while the length above cycles through 24, 30 and 18.
        values.push_back({++fieldId, group, 17, std::nullopt, 8000 + group * 10, "h"});
        values.push_back({++fieldId, group, 16, std::nullopt, 10 + group, ""});
        // Values not yet entered: NULLs and the unset marker.
        values.push_back({++fieldId, group, 1, std::nullopt, std::nullopt, "F"});
        values.push_back({++fieldId, group, 2, 1e35, std::nullopt, "psia"});
        // A zero without a unit, unlike the two rows above: the number is present and the UOM
        // column is what stays empty.
        values.push_back({++fieldId, group, 6, 0.0, std::nullopt, nullptr});
    }
    return values;
}

DaoValue integer(std::int64_t n) { return {DaoValue::Type::Integer, n, 0.0, {}}; }
// An absent value must not turn into 0.0, which is a number the demo also stores on purpose.
DaoValue real(std::optional<double> v) { return v ? DaoValue{DaoValue::Type::Real, 0, *v, {}} : DaoValue{}; }
DaoValue text(const char* s) { return s ? DaoValue{DaoValue::Type::Text, 0, 0.0, s} : DaoValue{}; }

constexpr auto failed = &job::stopped<DemoResult>;

}  // namespace

// Refusals that need no connection come first, then all rows are built in memory, and only then is
// the database opened and filled in one load. Refusals and database exceptions both come back as a
// DemoResult; other exceptions, such as running out of memory, pass to the caller.
DemoResult writeDemoProject(const std::string& destination, int busyTimeoutMs) {
    const bool server = job::isServerName(destination);
    const std::string shown = job::displayName(destination);
    if (destination.empty()) return failed({JobFailure::InvalidRequest, "no file or database was named"});
    const job::EngineSql* sql = job::engineSqlFor(destination);
    if (sql == nullptr)
        return failed({JobFailure::InvalidRequest, job::withoutSql("the demo is written for", shown, job::engineOf(destination))});
    if (busyTimeoutMs < 0)
        return failed(job::stopWith(JobFailure::InvalidRequest, job::words(Parameter::BusyTimeout, " must not be negative"),
                                    Parameter::BusyTimeout, std::to_string(busyTimeoutMs)));
    // A server address has no path to examine, so a database already in use shows itself later,
    // when creating the tables fails.
    if (!server) {
        if (job::pathExists(destination))
            return failed(job::existsStop(job::words(destination + " exists already; choose a new file name"), destination));
        const std::string folder = job::folderOf(destination);
        if (!job::isDirectory(folder))
            return failed({JobFailure::NotFound, "the folder of " + destination + " does not exist; create it first"});
        if (::access(folder.c_str(), W_OK) != 0)
            return failed({JobFailure::CannotOpen,
                           "permission denied: " + destination + " cannot be written in " + folder});
    }
    // Built before OpenNew, so a failure while collecting the rows leaves no new file behind.
    std::vector<std::vector<DaoValue>> library, sets, data;
    for (const FieldType& t : FIELD_TYPES) library.push_back({integer(t.id), text(t.name), text(t.uomType), text(t.fieldType)});
    for (int id = 1; id <= 3; ++id)
        for (const SetUnit& u : SET_UNITS) sets.push_back({integer(id), text(u.uomType), text(id == 1 ? u.si : id == 2 ? u.us : u.metric)});
    // The values are matched to columns by position, so their order must stay that of the column
    // list given to AppendRows for TblFieldData: the two fixed zeros are SubGroupIndex and
    // OpFieldID, and the empty value before the last is StringValue.
    for (const DemoValue& v : demoValues())
        data.push_back({integer(v.fieldId), integer(v.group), integer(0), integer(v.fieldType), real(v.dbl),
                        v.lng ? integer(*v.lng) : DaoValue{}, text(v.unit), DaoValue{}, integer(0)});
    try {
        CDaoDatabase db;
        db.OpenNew(destination, job::projectOpenOptions(busyTimeoutMs));
        // The schema and all three tables go into this one load, so the tables must be created
        // before the rows are appended, and CommitLoad must come after the last of them.
        db.BeginLoad();
        // A database holding project tables refuses the demo before it writes.
        db.ExecuteInLoad(job::newProjectSchema(*sql));
        db.AppendRows("TblFieldLibrary", {"FieldTypeID", "FieldName", "UOMBasis", "FieldType"}, library);
        db.AppendRows("TblUOMSetDetail", {"UOMSetID", "UOMType", "Unit"}, sets);
        db.AppendRows("TblFieldData",
                      {"FieldID", "GroupID", "SubGroupIndex", "FieldTypeID", "DoubleValue", "LongValue", "UOM",
                       "StringValue", "OpFieldID"},
                      data);
        db.CommitLoad();
        db.Close();
    } catch (const CDaoException& e) {
        const std::string why = job::hidePasswords(job::describe(e), destination);
        // 42P07 is PostgreSQL's SQLSTATE for a table that exists already. It is looked for in the
        // message text, and only for a server.
        if (server && why.find("42P07") != std::string::npos)
            return failed(job::existsStop(job::words(shown + " holds project tables already; choose another database"), shown));
        // The earlier pathExists test cannot rule this out, as another program may create the file
        // between that test and OpenNew.
        if (job::errorCode(e) == DAO_ERR_EXISTS)
            return failed(job::existsStop(job::words(shown + " was made by another program meanwhile; choose a new file name"), shown));
        if (job::errorCode(e) == DAO_ERR_BUSY)
            return failed({JobFailure::Locked, shown + " is locked by another program: " + why});
        return failed({JobFailure::DatabaseError, "could not write " + shown + ": " + why});
    }
    DemoResult result;
    result.project = shown;
    // Counts rows rather than entered values, so the NULL and marker rows are included: 336 for
    // the present tables.
    result.storedValues = static_cast<long long>(data.size());
    result.fieldTypes = static_cast<long long>(std::size(FIELD_TYPES));
    return result;
}

}  // namespace tavrolin
