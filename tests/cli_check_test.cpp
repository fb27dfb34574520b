// `tavrolin convert` checks a project before it writes: units and types that
// would make the run read or write values in internal units are refused,
// with nothing written, unless --allow-internal is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ProjectFile.h"

namespace tavrolin {
namespace {

using test::FieldDataRow;
using test::ProjectFile;
using test::ProjectTables;
using test::readFile;
using test::runTavrolin;

constexpr int FIELD_TYPES = 3000;

// A project as another program writes it: without our indexes, with
// thousands of field types. Row 1 is a temperature, row 2 a mass flow, row 3
// a length stored as an integer; UOM set 3 maps them to C, kg/s and m.
ProjectTables smallProject() {
    ProjectTables t;
    t.fieldData = {
        {.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 212.0, .UOM = "F"},
        {.FieldID = 2, .FieldTypeID = 2, .DoubleValue = 3600.0, .UOM = "kg/h"},
        {.FieldID = 3, .FieldTypeID = 3, .LongValue = 10, .UOM = "ft"},
    };
    for (int id = 1; id <= FIELD_TYPES; ++id) {
        const char* type = id == 1 ? "Temperature" : id == 2 ? "Flow Rate" : id == 3 ? "Length" : "Power";
        t.fieldLibrary.push_back({.FieldTypeID = id, .FieldName = "Field " + std::to_string(id), .UOMBasis = type});
    }
    t.uomSets = {
        {.UOMSetID = 3, .UOMType = "Temperature", .Unit = "C"},
        {.UOMSetID = 3, .UOMType = "MassFlowRate", .Unit = "kg/s"},
        {.UOMSetID = 3, .UOMType = "Length", .Unit = "m"},
        {.UOMSetID = 3, .UOMType = "Power", .Unit = "kw"},
    };
    return t;
}

void dropIndexes(const ProjectFile& p) {
    p.exec("DROP INDEX IF EXISTS IdxFieldLibraryType; DROP INDEX IF EXISTS IdxUOMSetDetailSet;");
}

FieldDataRow rowOf(const ProjectFile& p, std::int64_t fieldId) {
    for (const FieldDataRow& r : p.fieldData())
        if (r.FieldID == fieldId) return r;
    ADD_FAILURE() << "no row " << fieldId;
    return {};
}

struct CheckCase {
    const char* name;
    const char* change;  // SQL that brings the problem in
    const char* listKey;  // where --json lists it
    const char* said;    // what the refusal line says
    std::int64_t fieldId;  // the row the problem concerns
    double valueAfter;   // that row after --allow-internal (the library's rule)
    const char* unitAfter;
};

const CheckCase CHECK_CASES[] = {
    // A stored unit the catalogue lacks is read as kelvin: 300 "°F" becomes 26.85 C.
    {"unknown stored unit", "UPDATE TblFieldData SET UOM = '\u00b0F', DoubleValue = 300 WHERE FieldID = 1",
     "storedUnitsNotInCatalogue", "1 stored unit that the catalogue lacks (1 row)", 1, 300 - 273.15, "C"},
    // A misspelt set unit gets the value in internal units (kg/s) under its name.
    {"misspelt set unit", "UPDATE TblUOMSetDetail SET Unit = 'kgg/s' WHERE UOMType = 'MassFlowRate'",
     "setUnitsNotInCatalogue", "1 unit of UOM set 3 that the catalogue lacks (1 row)", 2, 1.0, "kgg/s"},
    // A type the set lacks leaves the value in internal units with an empty [UOM].
    {"missing type", "DELETE FROM TblUOMSetDetail WHERE UOMType = 'MassFlowRate'", "typesNotInSet",
     "1 type that UOM set 3 lacks (1 row)", 2, 1.0, ""},
    // An empty set unit is written as an empty [UOM] too.
    {"empty set unit", "UPDATE TblUOMSetDetail SET Unit = '' WHERE UOMType = 'MassFlowRate'",
     "setUnitsNotInCatalogue", "1 unit of UOM set 3 that the catalogue lacks (1 row)", 2, 1.0, ""},
};

TEST(CliCheck, EachProblemIsRefusedBeforeWritingAndAllowInternalGivesTheLibrarysRule) {
    for (const CheckCase& c : CHECK_CASES) {
        SCOPED_TRACE(c.name);
        ProjectFile p(smallProject());
        dropIndexes(p);
        p.exec(c.change);
        const std::string before = readFile(p.path());

        const test::CommandResult refused = runTavrolin({"convert", p.path(), "--set", "3"});
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--allow-internal"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(readFile(p.path()), before) << "a refused run changed the file";

        const test::CommandResult json = runTavrolin({"convert", p.path(), "--set", "3", "--json"});
        EXPECT_EQ(json.status, 2);
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["status"], "refused");
        ASSERT_EQ(j["check"][c.listKey].size(), 1u) << j.dump();
        EXPECT_EQ(j["check"][c.listKey][0]["rows"], 1);
        EXPECT_EQ(j["rowsRewritten"], 0);

        const test::CommandResult dry = runTavrolin({"convert", p.path(), "--set", "3", "--dry-run"});
        EXPECT_EQ(dry.status, 2);
        EXPECT_NE(dry.err.find(c.said), std::string::npos) << dry.err;
        EXPECT_EQ(readFile(p.path()), before);

        const test::CommandResult allowed =
            runTavrolin({"convert", p.path(), "--set", "3", "--allow-internal", "--quiet"});
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        const FieldDataRow r = rowOf(p, c.fieldId);
        ASSERT_TRUE(r.DoubleValue.has_value());
        EXPECT_NEAR(*r.DoubleValue, c.valueAfter, 1e-9);
        EXPECT_EQ(r.UOM, c.unitAfter);
        // The rows without a problem are converted as ever.
        EXPECT_EQ(rowOf(p, 3).LongValue, 3);
        EXPECT_EQ(rowOf(p, 3).UOM, "m");
    }
}

TEST(CliCheck, ACleanProjectConvertsAndRowsTheRunLeavesAloneAreNotProblems) {
    ProjectFile p(smallProject());
    dropIndexes(p);
    // Rows the run never converts may carry any unit: no value, "Percent",
    // a field type the library lacks, a type without UOM type.
    p.insert(FieldDataRow{.FieldID = 10, .FieldTypeID = 1, .UOM = "bogus"});
    p.insert(FieldDataRow{.FieldID = 11, .FieldTypeID = 1, .DoubleValue = 5.0, .UOM = "PERCENT"});
    p.insert(FieldDataRow{.FieldID = 12, .FieldTypeID = 999999, .DoubleValue = 5.0, .UOM = "bogus"});
    p.exec("INSERT INTO TblFieldLibrary VALUES (4000, 'Count', '', 'Long')");
    p.insert(FieldDataRow{.FieldID = 13, .FieldTypeID = 4000, .LongValue = 7, .UOM = "bogus"});
    // An empty stored unit is the library's internal unit, not a problem.
    p.insert(FieldDataRow{.FieldID = 14, .FieldTypeID = 1, .DoubleValue = 300.0, .UOM = ""});

    const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], "ok");
    EXPECT_EQ(j["rowsRewritten"], 4);
    EXPECT_NEAR(rowOf(p, 1).DoubleValue.value_or(0), 100.0, 1e-9);
    EXPECT_EQ(rowOf(p, 14).UOM, "C");
    EXPECT_NEAR(rowOf(p, 14).DoubleValue.value_or(0), 300 - 273.15, 1e-9);
    EXPECT_EQ(rowOf(p, 10).UOM, "bogus");
}

TEST(CliCheck, ManyProblemsAreCountedByNameWithoutRegardToCase) {
    ProjectFile p(smallProject());
    for (int i = 0; i < 50; ++i)
        p.insert(FieldDataRow{.FieldID = 100 + i, .FieldTypeID = 2, .DoubleValue = 1.0 * i, .UOM = i % 2 ? "KGG/H" : "kgg/h"});
    p.exec("DELETE FROM TblUOMSetDetail WHERE UOMType = 'Power'");
    p.insert(FieldDataRow{.FieldID = 200, .FieldTypeID = 17, .DoubleValue = 1.0, .UOM = "kw"});
    p.insert(FieldDataRow{.FieldID = 201, .FieldTypeID = 18, .DoubleValue = 1.0, .UOM = "kw"});
    const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3", "--json"});
    EXPECT_EQ(r.status, 2);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["check"]["storedUnitsNotInCatalogue"].size(), 1u) << j.dump();
    EXPECT_EQ(j["check"]["storedUnitsNotInCatalogue"][0]["rows"], 50);
    EXPECT_EQ(j["check"]["storedUnitsNotInCatalogue"][0]["suggestions"][0], "kg/h");
    // A stored unit without a basis leaves "Flow Rate" unrefined, and the set
    // has no such type either: both are told, in the order first met.
    ASSERT_EQ(j["check"]["typesNotInSet"].size(), 2u) << j.dump();
    EXPECT_EQ(j["check"]["typesNotInSet"][0]["type"], "Flow Rate");
    EXPECT_EQ(j["check"]["typesNotInSet"][0]["rows"], 50);
    EXPECT_EQ(j["check"]["typesNotInSet"][1]["type"], "Power");
    EXPECT_EQ(j["check"]["typesNotInSet"][1]["rows"], 2);
}

TEST(CliCheck, AFieldTypesFirstLibraryRowDecidesAsTheRunsSearchDoes) {
    // Among thousands of field types, two ids have a second row: id 2 one at
    // the end (the first row stays Flow Rate), id 3 one stored before all the
    // others, by row id (its type is the one the run meets, and the set lacks
    // it).
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "no index");
        ProjectFile p(smallProject());
        if (!indexed) dropIndexes(p);
        p.exec("INSERT INTO TblFieldLibrary VALUES (2, 'Late', 'Bogus', 'Double')");
        p.exec("INSERT INTO TblFieldLibrary (rowid, FieldTypeID, FieldName, UOMBasis, FieldType) "
               "VALUES (-5, 3, 'Early', 'Zorch', 'Long')");
        const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3", "--json"});
        EXPECT_EQ(r.status, 2) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["fieldTypes"], FIELD_TYPES + 2);
        ASSERT_EQ(j["check"]["typesNotInSet"].size(), 1u) << j.dump();
        EXPECT_EQ(j["check"]["typesNotInSet"][0]["type"], "Zorch");
        EXPECT_EQ(j["check"]["typesNotInSet"][0]["rows"], 1);
        EXPECT_TRUE(j["check"]["storedUnitsNotInCatalogue"].empty());
        EXPECT_TRUE(j["check"]["setUnitsNotInCatalogue"].empty());

        const test::CommandResult allowed =
            runTavrolin({"convert", p.path(), "--set", "3", "--allow-internal", "--quiet"});
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        EXPECT_NEAR(rowOf(p, 2).DoubleValue.value_or(0), 1.0, 1e-9);
        EXPECT_EQ(rowOf(p, 2).UOM, "kg/s");
        EXPECT_EQ(rowOf(p, 3).UOM, "");
    }
}

TEST(CliCheck, AnotherProgramHoldingTheProjectIsToldAsALockAndNothingIsWritten) {
    ProjectFile p(smallProject());
    const std::string before = readFile(p.path());
    test::RawConnection other(p.path());
    other.exec("BEGIN EXCLUSIVE");
    const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3", "--busy-timeout", "0.2"});
    other.exec("ROLLBACK");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readFile(p.path()), before);
}

TEST(CliCheck, TheDryRunPreviewListsOnlyRowsThatChange) {
    ProjectFile p(smallProject());
    // Already in the set's units: rewritten through internal units, but unchanged.
    p.insert(FieldDataRow{.FieldID = 50, .FieldTypeID = 1, .DoubleValue = 20.0, .UOM = "C"});
    p.insert(FieldDataRow{.FieldID = 51, .FieldTypeID = 3, .LongValue = 4, .UOM = "m"});
    const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3", "--dry-run", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    std::vector<int> ids;
    for (const auto& row : j["preview"]) ids.push_back(row["fieldId"].get<int>());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tavrolin

namespace tavrolin {
namespace {

// After a run that an error ended, the summary tells what the file holds.
TEST(CliCounts, RowsRewrittenAndLostAreWhatTheFileHoldsAfterAnError) {
    for (const char* action : {"ABORT", "ROLLBACK", "FAIL"}) {
        SCOPED_TRACE(action);
        ProjectTables t;
        for (int i = 1; i <= 40; ++i)
            t.fieldData.push_back({.FieldID = i, .FieldTypeID = 1, .LongValue = 10, .UOM = "ft"});
        t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Spacing", .UOMBasis = "Length"}};
        t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
        ProjectFile p(t);
        p.exec(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON TblFieldData WHEN old.FieldID = 25 BEGIN SELECT RAISE(") +
               action + ", 'row 25 is held'); END;");
        const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "1", "--json"});
        EXPECT_EQ(r.status, 3) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["status"], "databaseError");
        long long inFile = 0;
        for (const FieldDataRow& row : p.fieldData()) inFile += row.UOM == "m";
        EXPECT_EQ(j["rowsRewritten"].get<long long>(), inFile) << j.dump();
        EXPECT_EQ(j["rowsRewritten"].get<long long>() + j["rowsLost"].get<long long>(), 24) << j.dump();
        EXPECT_NE(r.err.find("row 25 is held"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tavrolin

namespace tavrolin {
namespace {

TEST(CliCounts, LongListsAreCutForPeopleAndWholeInJson) {
    ProjectFile p(smallProject());
    for (int i = 0; i < 70; ++i)
        p.insert(FieldDataRow{.FieldID = 500 + i, .FieldTypeID = 1, .DoubleValue = 1.0, .UOM = "degF" + std::to_string(i)});
    const test::CommandResult r = runTavrolin({"convert", p.path(), "--set", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("70 stored units that the catalogue lacks (70 rows)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("... and 50 more (see --json)"), std::string::npos) << r.err;
    EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 30);
    const test::CommandResult json = runTavrolin({"convert", p.path(), "--set", "3", "--json"});
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["check"]["storedUnitsNotInCatalogue"].size(), 70u);
}

}  // namespace
}  // namespace tavrolin
