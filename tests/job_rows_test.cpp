// A project's rows and the comparison of two copies, as hosts get them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/ProjectFile.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/ProjectRows.h"

namespace tavrolin {
namespace {

using test::ProjectFile;
using test::ProjectTables;

ProjectTables plant() {
    ProjectTables t;
    t.fieldData = {{.FieldID = 3, .FieldTypeID = 1, .DoubleValue = 12.0, .UOM = "ft"},
                   {.FieldID = 1, .FieldTypeID = 2, .DoubleValue = 212.0, .UOM = "F"},
                   {.FieldID = 2, .FieldTypeID = 1, .LongValue = 10, .UOM = "m"},
                   {.FieldID = 4, .FieldTypeID = 2, .DoubleValue = NAN, .UOM = "C"}};
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tray Spacing", .UOMBasis = "Length"},
                      {.FieldTypeID = 2, .FieldName = "Feed Temperature", .UOMBasis = "Temperature"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}, {.UOMSetID = 1, .UOMType = "Temperature", .Unit = "C"}};
    return t;
}

TEST(ProjectRows, TheRowsOfAProjectByFieldIdOrAsStored) {
    const ProjectFile p(plant());
    const ProjectRowsResult all = readProjectRows({.project = p.path()});
    ASSERT_TRUE(all.ok()) << all.errorLine;
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.rows[0].fieldId, 1);
    EXPECT_EQ(all.rows[0].fieldName, "Feed Temperature");
    EXPECT_EQ(all.rows[1].value->longValue, 10);
    EXPECT_FALSE(all.rows[1].value->doubleValue);
    EXPECT_FALSE(all.rows[0].other);
    const ProjectRowsResult stored = readProjectRows({.project = p.path(), .byFieldId = false, .limit = 2});
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.rows.size(), 2u);
    EXPECT_EQ(stored.rows[0].fieldId, 3);
    EXPECT_EQ(stored.rows[1].fieldId, 1);
}

// The comparison: the rows whose value or unit changed, by FieldID, with both
// sides; a row one copy lacks differs too; NaN kept as NaN does not.
TEST(ProjectRows, TheComparisonGivesTheRowsThatDifferWithBothSides) {
    const ProjectFile p(plant());
    const std::string before = p.sibling("before.db");
    ConvertRequest request;
    request.project = p.path();
    request.setId = 1;
    request.backup = before;
    ASSERT_TRUE(runConvertJob(request).ok());
    p.exec("INSERT INTO TblFieldData (FieldID, FieldTypeID, DoubleValue, UOM) VALUES (9, 1, 1.0, 'm')");

    const ProjectRowsResult diff = compareProjects(p.path(), before);
    ASSERT_TRUE(diff.ok()) << diff.errorLine;
    ASSERT_EQ(diff.rows.size(), 3u);  // FieldIDs 1 (F->C), 3 (ft->m) and 9 (the project's alone)
    EXPECT_EQ(diff.rows[0].fieldId, 1);
    EXPECT_EQ(diff.rows[0].other->unit, "F");
    EXPECT_EQ(diff.rows[0].value->unit, "C");
    EXPECT_NEAR(*diff.rows[0].value->doubleValue, 100.0, 1e-9);
    EXPECT_EQ(diff.rows[1].fieldId, 3);
    EXPECT_EQ(diff.rows[1].other->doubleValue, 12.0);
    EXPECT_EQ(diff.rows[2].fieldId, 9);
    EXPECT_FALSE(diff.rows[2].other);
    for (const ProjectRow& r : diff.rows) EXPECT_TRUE(r.differs);

    // The other way round, the row 9 is the other copy's alone.
    const ProjectRowsResult back = compareProjects(before, p.path());
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_FALSE(back.rows[2].value);
    EXPECT_EQ(back.rows[2].other->doubleValue, 1.0);

    // Side by side, every row, marked.
    const ProjectRowsResult beside = readProjectRows({.project = p.path(), .other = before});
    ASSERT_EQ(beside.rows.size(), 5u);
    EXPECT_FALSE(beside.rows[1].differs);  // FieldID 2: 10 "m" both
    EXPECT_FALSE(beside.rows[3].differs);  // FieldID 4: NaN "C" both
    EXPECT_TRUE(compareProjects(p.path(), p.path()).rows.empty());
}

TEST(ProjectRows, RefusalsComeBackByKind) {
    const ProjectFile p(plant());
    const std::string notAProject = p.sibling("notes.db");
    std::ofstream(notAProject) << "";
    test::RawConnection(notAProject).exec("CREATE TABLE Notes (Text TEXT)");
    const struct {
        ProjectRowsResult result;
        JobFailure kind;
        const char* said;
    } cases[] = {
        {compareProjects(p.path(), p.sibling("missing.db")), JobFailure::NotFound, "no such file"},
        {compareProjects(p.path(), notAProject), JobFailure::NotAProject, "is not a project database"},
        {compareProjects(p.path(), ""), JobFailure::InvalidRequest, "no other copy"},
        {readProjectRows({.project = p.path(), .busyTimeoutMs = -1}), JobFailure::InvalidRequest, "busyTimeoutMs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.failure, c.kind) << c.result.errorLine;
        EXPECT_EQ(c.result.fault.kind, c.kind);
        EXPECT_NE(c.result.errorLine.find(c.said), std::string::npos) << c.result.errorLine;
        EXPECT_TRUE(c.result.rows.empty());
    }
}

}  // namespace
}  // namespace tavrolin
