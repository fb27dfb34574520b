// The conversion run on projects as other programs write them: without our
// indexes, with thousands of field types, with duplicate ids in the library
// and ids stored as other types. Every shape gives the same rows.
#include <gtest/gtest.h>

#include <string>

#include "entry/ConversionRun.h"
#include "support/HostFixture.h"

namespace tavrolin {
namespace {

using test::FieldDataRow;
using test::FieldLibraryRow;
using test::PROJECT_KEY;
using test::UomSetRow;

constexpr int TYPES = 3000;
constexpr int ROWS = 6000;

// Field types 1..TYPES over four UOM types, each id twice: the second row
// of an id names another UOM type, which a run must never take.
test::ProjectTables manyTypes() {
    const char* uomTypes[] = {"Temperature", "Length", "Pressure", "Amount"};
    test::ProjectTables tables;
    for (int pass = 0; pass < 2; ++pass) {
        for (int id = 1; id <= TYPES; ++id) {
            tables.fieldLibrary.push_back({.FieldTypeID = id,
                                           .FieldName = "type " + std::to_string(id),
                                           .UOMBasis = uomTypes[(id + pass) % 4]});
        }
    }
    const char* units[] = {"F", "ft", "psia", "lb", "kg", "C"};
    for (int i = 0; i < ROWS; ++i) {
        FieldDataRow row{.FieldID = i, .FieldTypeID = (i * 7919) % (TYPES + 50) + 1, .UOM = units[i % 6]};
        if (i % 3 == 0)
            row.LongValue = i;
        else
            row.DoubleValue = 1.5 * i;
        tables.fieldData.push_back(row);
    }
    tables.uomSets = {{1, "Temperature", "K"}, {1, "Length", "m"}, {1, "Pressure", "kPa"},
                      {1, "Mass", "kg"},       {1, "Amount", "kmole"}};
    return tables;
}

class ConversionShapes : public test::HostFixture {};

TEST_F(ConversionShapes, ProjectsWithoutIndexesOrWithOtherColumnTypesGiveTheSameRows) {
    const struct {
        const char* shape;
        const char* sql;
    } shapes[] = {
        {"our schema", ""},
        {"no indexes", "DROP INDEX IdxFieldLibraryType; DROP INDEX IdxUOMSetDetailSet"},
        {"ids of no type",
         "DROP INDEX IdxFieldLibraryType; ALTER TABLE TblFieldLibrary RENAME TO Old; "
         "CREATE TABLE TblFieldLibrary (FieldTypeID, FieldName, UOMBasis, FieldType); "
         "INSERT INTO TblFieldLibrary SELECT FieldTypeID * 1.0, FieldName, UOMBasis, FieldType FROM Old "
         "ORDER BY rowid; DROP TABLE Old"},
        {"rows in another order of ids", "CREATE INDEX Backwards ON TblFieldLibrary (FieldTypeID DESC)"},
    };
    std::vector<FieldDataRow> first;
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        releaseUOMSetCache();
        openProject(manyTypes());
        if (*s.sql != '\0') {
            database->Close();
            project->exec(s.sql);
            database->Open(project->path());
        }
        runConversion(PROJECT_KEY, 1);
        const std::vector<FieldDataRow> rows = project->fieldData();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(ROWS));
        if (first.empty()) {
            first = rows;
            // The first library row of an id decides: type 4's first row says
            // "Temperature" (4 % 4), its second "Length".
            for (const FieldDataRow& row : rows) {
                if (row.FieldTypeID == 4) {
                    EXPECT_EQ(row.UOM, "K") << *row.FieldID;
                }
                // Ids past the library are left alone.
                if (*row.FieldTypeID > TYPES) {
                    EXPECT_NE(row.UOM, "K") << *row.FieldID;
                }
            }
            continue;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], first[i]) << "row " << i;
    }
}

}  // namespace
}  // namespace tavrolin
