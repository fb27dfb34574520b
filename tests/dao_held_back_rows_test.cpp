// Write groups on SQLite that hold their rows back and apply them at once:
// the connection reads its own writes as soon as they are made, a row
// written twice keeps its last write, rows of different columns each get
// their own values, and a table whose schema can refuse a row is still
// written, and refused, row by row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

ProjectTables rowsInKg(int n) {
    ProjectTables tables;
    for (int i = 1; i <= n; ++i)
        tables.fieldData.push_back({.FieldID = i, .FieldTypeID = i, .DoubleValue = 1.0 * i, .UOM = "kg"});
    return tables;
}

std::vector<std::string> unitsOf(const std::vector<FieldDataRow>& rows) {
    std::vector<std::string> out;
    for (const FieldDataRow& row : rows) out.push_back(row.UOM.value_or("NULL"));
    return out;
}

// The units a set on `db` walks, through the connection itself.
std::vector<std::string> unitsSeenBy(CDaoDatabase& db) {
    FieldDataTestSet set(&db);
    std::vector<std::string> out;
    for (set.Open(); !set.IsEOF(); set.MoveNext()) out.push_back(set.m_UOM.toUtf8());
    set.Close();
    return out;
}

void rewrite(FieldDataTestSet& set, const wchar_t* unit) {
    set.Edit();
    set.m_UOM = unit;
    set.Update();
}

TEST(DaoHeldBackRows, TheConnectionReadsItsOwnWritesBeforeTheyAreCommitted) {
    ProjectFile file(rowsInKg(4));
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet writer(&db);
    writer.Open();
    rewrite(writer, L"lb");
    writer.MoveNext();
    rewrite(writer, L"g");
    ASSERT_EQ(db.PendingWriteCount(), 2u);

    // A walk, a search and a count on the same connection see both rows as
    // written; another connection sees the file as committed.
    EXPECT_EQ(unitsSeenBy(db), (std::vector<std::string>{"lb", "g", "kg", "kg"}));
    FieldDataTestSet finder(&db);
    finder.Open();
    ASSERT_TRUE(finder.FindFirst(dao::Criterion{"FieldTypeID", 2}));
    EXPECT_EQ(finder.m_UOM, L"g");
    finder.Close();
    FieldDataTestSet counter(&db);
    std::vector<CDaoGroup> groups;
    EXPECT_EQ(counter.CountAndCheckRows({L"[UOM]"}, groups), 4);
    ASSERT_EQ(groups.size(), 3u);  // g, kg, lb
    EXPECT_EQ(unitsOf(file.fieldData()), (std::vector<std::string>{"kg", "kg", "kg", "kg"}));

    // The writer goes on where it was.
    writer.MoveNext();
    EXPECT_EQ(writer.m_FieldID, 3);
    rewrite(writer, L"t");
    writer.Close();
    EXPECT_EQ(unitsOf(file.fieldData()), (std::vector<std::string>{"lb", "g", "t", "kg"}));
    EXPECT_EQ(db.CommittedWriteCount(), 3u);
}

TEST(DaoHeldBackRows, ARowWrittenAgainInTheSameGroupKeepsItsLastWrite) {
    ProjectFile file(rowsInKg(3));
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (; !set.IsEOF(); set.MoveNext()) rewrite(set, L"lb");
    // Back to row 2: its unit again, then its value alone.
    ASSERT_TRUE(set.FindFirst(dao::Criterion{"FieldID", 2}));
    EXPECT_EQ(set.m_UOM, L"lb");
    rewrite(set, L"g");
    ASSERT_TRUE(set.FindFirst(dao::Criterion{"FieldID", 2}));
    set.Edit();
    set.m_DoubleValue = 20.0;
    set.Update();
    set.Close();
    const std::vector<FieldDataRow> rows = file.fieldData();
    EXPECT_EQ(unitsOf(rows), (std::vector<std::string>{"lb", "g", "lb"}));
    EXPECT_EQ(rows[1].DoubleValue, 20.0);
    EXPECT_EQ(db.CommittedWriteCount(), 5u);
}

TEST(DaoHeldBackRows, RowsOfDifferentColumnsDenseOrSparseEachGetTheirOwnValues) {
    // Rows 1 to 290: every third has its value rewritten with its unit, the
    // others their unit alone; the last ten rows, far apart from each other,
    // their text alone.
    ProjectFile file(rowsInKg(300));
    file.exec("UPDATE TblFieldData SET rowid = rowid * 1000 WHERE FieldID > 290");
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (; !set.IsEOF(); set.MoveNext()) {
        const CString id(std::to_wstring(set.m_FieldID));
        set.Edit();
        if (set.m_FieldID > 290) {
            set.m_StringValue = L"s" + id;
        } else {
            set.m_UOM = L"u" + id;
            if (set.m_FieldID % 3 == 0) set.m_DoubleValue = -1.0 * set.m_FieldID;
        }
        set.Update();
    }
    set.Close();
    const std::vector<FieldDataRow> rows = file.fieldData();
    ASSERT_EQ(rows.size(), 300u);
    for (const FieldDataRow& row : rows) {
        const std::int64_t id = *row.FieldID;
        SCOPED_TRACE(id);
        EXPECT_EQ(row.UOM, id > 290 ? "kg" : "u" + std::to_string(id));
        EXPECT_EQ(row.StringValue, id > 290 ? std::optional<std::string>("s" + std::to_string(id)) : std::nullopt);
        EXPECT_EQ(row.DoubleValue, id <= 290 && id % 3 == 0 ? -1.0 * id : 1.0 * id);
    }
    EXPECT_EQ(db.CommittedWriteCount(), 300u);
}

TEST(DaoHeldBackRows, ATableWhoseSchemaCanRefuseARowIsRefusedAtThatRow) {
    // Each of these refuses the update of row 2 to "boom": the failing
    // Update says so itself, and row 1, written before it, is kept.
    const struct {
        const char* name;
        const char* schema;
        long code;
    } cases[] = {
        {"a trigger", "CREATE TRIGGER Refuse BEFORE UPDATE ON TblFieldData WHEN NEW.UOM = 'boom' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         1811},
        {"a unique index", "CREATE UNIQUE INDEX OneOfEach ON TblFieldData (UOM) WHERE UOM <> 'kg';"
                           "UPDATE TblFieldData SET UOM = 'boom' WHERE FieldID = 3",
         2067},
        {"a CHECK", "ALTER TABLE TblFieldData RENAME TO Old;"
                    "CREATE TABLE TblFieldData (FieldID INTEGER, GroupID INTEGER, SubGroupIndex INTEGER, "
                    "FieldTypeID INTEGER, DoubleValue REAL, LongValue INTEGER, UOM TEXT CHECK (UOM <> 'boom'), "
                    "StringValue TEXT, OpFieldID INTEGER);"
                    "INSERT INTO TblFieldData SELECT * FROM Old; DROP TABLE Old",
         275},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFile file(rowsInKg(3));
        ASSERT_EQ(file.exec(c.schema), 0);
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        set.Open();
        rewrite(set, L"lb");
        set.MoveNext();
        const CDaoErrorInfo error = thrownError([&] { rewrite(set, L"boom"); });
        EXPECT_EQ(error.m_lErrorCode, c.code) << error.m_strDescription.toUtf8();
        EXPECT_NE(error.m_strDescription.find(L"update row 2 of [TblFieldData]"), CString::npos)
            << error.m_strDescription.toUtf8();
        EXPECT_EQ(db.PendingWriteCount(), 1u);
        set.Close();
        db.Close();
        EXPECT_EQ(file.fieldData()[0].UOM, "lb");
        EXPECT_EQ(file.fieldData()[1].UOM, "kg");
    }
}

TEST(DaoHeldBackRows, AFullDiskMetWhileTheGroupIsAppliedIsToldWithWhatBecameOfItsRows) {
    // The file may not grow (SQLite's page limit stands for a full disk):
    // the group's rows, each longer than before, fit only once it may.
    ProjectFile file(rowsInKg(50));
    CDaoDatabase db;
    db.Open(file.path());
    const auto pages = std::get<std::int64_t>(file.query("PRAGMA page_count")[0][0].value);
    db.Execute("PRAGMA max_page_count = " + std::to_string(pages));
    const CString longUnit(std::wstring(300, L'u'));
    FieldDataTestSet set(&db);
    set.Open();
    for (; !set.IsEOF(); set.MoveNext()) rewrite(set, longUnit.c_str());
    ASSERT_EQ(db.PendingWriteCount(), 50u);

    const CDaoErrorInfo error = thrownError([&] { db.CommitPending(); });
    EXPECT_EQ(error.m_lErrorCode & 0xFF, 13) << error.m_strDescription.toUtf8();  // SQLITE_FULL
    for (const wchar_t* part : {L"Failure during 'write the grouped updates'", L"the group was rolled back",
                                L"the 50 updates since the last commit are lost"}) {
        EXPECT_NE(error.m_strDescription.find(part), CString::npos) << error.m_strDescription.toUtf8();
    }
    EXPECT_EQ(db.PendingWriteCount(), 0u);
    EXPECT_EQ(db.CommittedWriteCount(), 0u);
    EXPECT_EQ(unitsOf(file.fieldData()), std::vector<std::string>(50, "kg"));

    // Once the file may grow, the same rows go through.
    db.Execute("PRAGMA max_page_count = 1000000");
    for (set.MoveFirst(); !set.IsEOF(); set.MoveNext()) rewrite(set, longUnit.c_str());
    set.Close();
    EXPECT_EQ(db.CommittedWriteCount(), 50u);
    EXPECT_EQ(unitsOf(file.fieldData()), std::vector<std::string>(50, longUnit.toUtf8()));
}

}  // namespace
}  // namespace tavrolin::test
