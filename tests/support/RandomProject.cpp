// The random project of the view tests.
#include "support/RandomProject.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>
#include <vector>

#include "tavrolin/Units.h"

namespace tavrolin::test {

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

}  // namespace tavrolin::test
