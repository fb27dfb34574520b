// Set-based checks and counts on real SQLite files: they agree with what a
// walk of the set would meet, and tables the layer cannot walk are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// What a walk of the whole set throws first, or "" and the row count.
std::pair<std::wstring, long long> walk(CDaoDatabase& db) {
    // The reference the checks are measured against. A set converts its fields as it lands on a
    // row, so Open can throw for the first row just as MoveNext can for later ones; both calls sit
    // inside the try.
    FieldDataTestSet set(&db);
    long long rows = 0;
    try {
        for (set.Open(); !set.IsEOF(); set.MoveNext()) ++rows;
    } catch (const CDaoException& error) {
        // The count of -1 cannot be confused with that of an empty set, which is 0.
        return {error.m_pErrorInfo->m_strDescription, -1};
    }
    return {L"", rows};
}

TEST(DaoChecks, CountAndCheckRowsThrowsWhatAWalkWouldThrowFirst) {
    // One kind of stored value at a time, in rows 3 and 4 (of 4), column as
    // named; a walk of the set and the check agree on the first unfit value,
    // or on the count when all fit.
    const struct {
        // The numbers sit at the edges of the bound types. 2147483648 and -2147483649 are one step
        // outside 32 bits, and 2.5 has a fraction no integer can hold. 9007199254740993 is 2^53 +
        // 1, which a double would round to its neighbour 2^53, while 2^53 itself is held exactly.
        const char* column;
        SqlValue stored;
    } cases[] = {
        {"FieldID", SqlValue(std::int64_t{2147483648LL})},
        {"FieldID", SqlValue(std::int64_t{-2147483649LL})},
        {"GroupID", SqlValue(2.5)},
        {"GroupID", SqlValue(1e300)},
        {"SubGroupIndex", SqlValue("12")},  // fits: the INTEGER column stores it as 12
        {"LongValue", SqlValue("twelve")},
        {"DoubleValue", SqlValue(std::int64_t{9007199254740993LL})},
        {"DoubleValue", SqlValue(std::numeric_limits<std::int64_t>::max())},
        {"DoubleValue", SqlValue("x")},
        {"UOM", SqlValue(SqlValue::Blob{1, 2})},
        {"OpFieldID", SqlValue(SqlValue::Blob{})},
        {"DoubleValue", SqlValue(std::int64_t{9007199254740992LL})},  // fits: 2^53
        {"LongValue", SqlValue(-2147483648.0)},                       // fits
        {"StringValue", SqlValue(3.25)},                              // fits, as text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ProjectFile file;
        for (int i = 1; i <= 4; ++i) {
            // The row is turned into column and value pairs because a FieldDataRow has typed
            // members, and could not carry a blob as a unit or text as a number.
            Cells row = cells(FieldDataRow{.FieldID = i, .DoubleValue = 1.5, .UOM = "kg"});
            for (auto& [column, value] : row) {
                // Rows 1 and 2 stay fit, so the bad value turns up only after the set has opened
                // and moved on.
                if (i >= 3 && column == c.column) value = c.stored;
            }
            file.insert("TblFieldData", row);
        }
        CDaoDatabase db;
        db.Open(file.path());
        // The walk goes first and decides the branch: an empty description means it reached the
        // end, and rows is then the true count.
        const auto [walked, rows] = walk(db);
        FieldDataTestSet set(&db);
        std::vector<CDaoGroup> groups;
        if (walked.empty()) {
            EXPECT_EQ(set.CountAndCheckRows(), rows);
            // Checked and grouped in one read: the same count, and the groups
            // of CountGroups.
            EXPECT_EQ(set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups), rows);
            // Grouping alone is the yardstick for grouping during the check; the loop compares by
            // position, so the order has to match as well.
            const std::vector<CDaoGroup> alone = set.CountGroups({L"[UOM]", L"[FieldTypeID]"});
            ASSERT_EQ(groups.size(), alone.size());
            for (std::size_t g = 0; g < groups.size(); ++g) {
                EXPECT_EQ(groups[g].values, alone[g].values);
                EXPECT_EQ(groups[g].count, alone[g].count);
            }
            continue;
        }
        // Comparing descriptions, not just the fact of an error, ensures the check blames the same
        // value as the walk did. The form with groups must do so too.
        EXPECT_EQ(thrownError([&] { set.CountAndCheckRows(); }).m_strDescription, walked);
        EXPECT_EQ(thrownError([&] { set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups); }).m_strDescription,
                  walked);
    }
}

TEST(DaoChecks, ACheckWithGroupsNamesTheFirstUnfitRowOfAWalkWhateverTheColumns) {
    // Two unfit rows: row 2 in a later column than row 4. A walk meets row 2
    // first, and so must the check, whatever order the engine reads in (an
    // index holds every column it reads, in another order than the rows').
    ProjectFile file;
    // The index covers all the columns, so SQLite may answer from it without touching the table.
    // It is sorted by UOM: row 4 ("a") comes first, then rows 1, 3 and 5 ("m"), then row 2 ("z"),
    // which puts the two unfit rows in reverse.
    file.exec("CREATE INDEX ByUnit ON TblFieldData (UOM, FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, "
              "LongValue, StringValue, OpFieldID)");
    const char* units[] = {"m", "z", "m", "a", "m"};
    for (int i = 1; i <= 5; ++i) {
        Cells row = cells(FieldDataRow{.FieldID = i, .FieldTypeID = i % 2, .DoubleValue = 1.5, .UOM = units[i - 1]});
        for (auto& [column, value] : row) {
            // A check that went column by column would come to FieldID, and so to row 4, before
            // GroupID. Naming row 2 takes the order of rows first and of columns second.
            if (i == 2 && column == "GroupID") value = SqlValue(2.5);
            if (i == 4 && column == "FieldID") value = SqlValue("four");
        }
        file.insert("TblFieldData", row);
    }
    CDaoDatabase db;
    db.Open(file.path());
    const auto [walked, rows] = walk(db);
    // Pins the reference itself: if the walk named row 4, a check with the same error would agree
    // with it and the test would pass for nothing.
    ASSERT_NE(walked.find(L"GroupID"), std::wstring::npos) << CString(walked).toUtf8();
    FieldDataTestSet set(&db);
    std::vector<CDaoGroup> groups;
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups); }).m_strDescription,
              walked);
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows(); }).m_strDescription, walked);
    // Both rows get both values, so row 2 ends with FieldID 4 as well. That does no harm, as only
    // the row count, the unit and FieldTypeID matter below.
    file.exec("UPDATE TblFieldData SET GroupID = 0, FieldID = 4 WHERE rowid IN (2, 4)");
    // The same set and the same vector are used again after the failed calls, so an error must not
    // leave the set unusable or add stray groups to the three expected.
    EXPECT_EQ(set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups), 5);
    EXPECT_EQ(groups.size(), 3u);  // ("a", 0), ("m", 1), ("z", 0)
}

// One column "v" of no declared type, which keeps whatever it is given, bound
// with the kind under test.
class MixedSet : public CDaoRecordset {
public:
    // The kind is fixed for the life of the set, so reading one table through another binding
    // takes another set.
    MixedSet(CDaoDatabase* database, CDaoFieldExchange::Kind kind) : CDaoRecordset(database), m_kind(kind) {}
    CString GetDefaultSQL() override { return L"[Mixed]"; }
    // The set has a single field, and m_kind picks the exchange call for it; the three members are
    // alternatives, of which one is filled.
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        switch (m_kind) {
            case CDaoFieldExchange::Kind::Long: DFX_Long(fx, L"[v]", m_long); break;
            case CDaoFieldExchange::Kind::Double: DFX_Double(fx, L"[v]", m_double); break;
            case CDaoFieldExchange::Kind::Text: DFX_Text(fx, L"[v]", m_text); break;
        }
    }
    CDaoFieldExchange::Kind m_kind;
    std::int32_t m_long = 0;
    double m_double = 0.0;
    CString m_text;
};

TEST(DaoChecks, EveryStoredTypeInAColumnOfNoTypeIsJudgedAsAWalkJudgesIt) {
    // Each value alone after a row that fits every kind (NULL): the check
    // and a walk must agree, for each kind of binding.
    const SqlValue values[] = {SqlValue(1),
                               SqlValue(2.5),
                               SqlValue(3.0),
                               SqlValue("5"),
                               SqlValue("1.5"),
                               SqlValue(""),
                               SqlValue(SqlValue::Blob{0}),
                               SqlValue(SqlValue::Blob{}),
                               SqlValue(std::int64_t{9007199254740993LL}),
                               SqlValue(std::int64_t{-9223372036854775807LL - 1}),
                               SqlValue(std::numeric_limits<std::int64_t>::max()),
                               SqlValue(1e300),
                               SqlValue(-1e300),
                               SqlValue(-2147483648.0),
                               SqlValue(2147483647.5),
                               SqlValue(std::int64_t{2147483648LL})};
    // Three kinds by sixteen values, each pair with a database of its own, so an unfit value never
    // hides the one after it.
    for (const CDaoFieldExchange::Kind kind :
         {CDaoFieldExchange::Kind::Long, CDaoFieldExchange::Kind::Double, CDaoFieldExchange::Kind::Text}) {
        for (const SqlValue& value : values) {
            ProjectFile file;
            // Without a declared type the column has no affinity, so "5" stays text. An INTEGER
            // column would turn it into the number 5, and the text case would go untested.
            file.exec("CREATE TABLE Mixed (v)");
            // The NULL goes in first so that the value under test is met by MoveNext, not by Open.
            file.insert("Mixed", {{"v", SqlValue()}});
            file.insert("Mixed", {{"v", value}});
            CDaoDatabase db;
            db.Open(file.path());
            MixedSet walked(&db, kind);
            std::wstring thrown;
            try {
                for (walked.Open(); !walked.IsEOF(); walked.MoveNext()) {
                }
            } catch (const CDaoException& error) {
                thrown = error.m_pErrorInfo->m_strDescription;
            }
            // The walking set is closed before the check, which runs on a second set with no walk
            // still open on the connection.
            walked.Close();
            MixedSet checked(&db, kind);
            if (thrown.empty())
                EXPECT_EQ(checked.CountAndCheckRows(), 2) << static_cast<int>(kind);
            else
                EXPECT_EQ(thrownError([&] { checked.CountAndCheckRows(); }).m_strDescription, thrown);
        }
    }
}

TEST(DaoChecks, CountAndCheckRowsTakesTheFilterAndFailsAsOpenWould) {
    // No field data is given, so the first count below is that of an empty table, which must be 0
    // and not an error.
    ProjectFile file({.uomSets = {{1, "Mass", "kg"}, {2, "Mass", "lb"}, {1, "Length", "m"}}});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet data(&db);
    EXPECT_EQ(data.CountAndCheckRows(), 0);

    class UomSet : public CDaoRecordset {
    public:
        using CDaoRecordset::CDaoRecordset;
        CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
        void DoFieldExchange(CDaoFieldExchange* fx) override {
            DFX_Text(fx, L"[UOMType]", m_type);
            DFX_Long(fx, L"[UOMSetID]", m_id);
        }
        CString m_type;
        std::int32_t m_id = 0;
    } sets(&db);
    // The filter is a bare condition without the word WHERE. It keeps Mass in kg and Length in m
    // and drops the row of set 2, hence 2 of the 3 rows.
    sets.m_strFilter = L"UOMSetID = 1";
    EXPECT_EQ(sets.CountAndCheckRows(), 2);

    // The same failures as Open, with the same descriptions.
    for (const char* sql : {"DROP TABLE TblFieldData", "DROP TABLE TblFieldData; CREATE TABLE TblFieldData (FieldID)"}) {
        // The first statement leaves no table at all; the second leaves one that has FieldID but
        // lacks the other bound columns. The errors arise differently, and each has to match what
        // Open reports.
        ProjectFile broken;
        broken.exec(sql);
        CDaoDatabase brokenDb;
        brokenDb.Open(broken.path());
        FieldDataTestSet set(&brokenDb);
        const CDaoErrorInfo opened = thrownError([&] { set.Open(); });
        const CDaoErrorInfo checked = thrownError([&] { set.CountAndCheckRows(); });
        EXPECT_EQ(checked.m_lErrorCode, opened.m_lErrorCode) << sql;
        EXPECT_EQ(checked.m_strDescription, opened.m_strDescription) << sql;
    }
    // A set without a database must be refused with an error code, not by following the null
    // pointer.
    FieldDataTestSet closedDb(nullptr);
    EXPECT_EQ(thrownError([&] { closedDb.CountAndCheckRows(); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
}

TEST(DaoChecks, CountGroupsCountsByTheGivenColumnsInOneQuery) {
    // Three groups are expected: type 2 with kg twice, type 2 with no unit once, and type 7 once.
    // The last unit reads like SQL, to show that stored text comes back as plain data.
    ProjectFile file({.fieldData = {{.FieldID = 1, .FieldTypeID = 2, .UOM = "kg"},
                                    {.FieldID = 2, .FieldTypeID = 2, .UOM = "kg"},
                                    {.FieldID = 3, .FieldTypeID = 2, .UOM = std::nullopt},
                                    {.FieldID = 4, .FieldTypeID = 7, .UOM = "-- ; DROP TABLE x"}}});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    std::vector<CDaoGroup> groups = set.CountGroups({L"[FieldTypeID]", L"[UOM]"});
    // Only the group of two has a certain place after this sort. The two groups of one tie and may
    // come in either order, so the loop below looks for them instead of indexing.
    std::sort(groups.begin(), groups.end(), [](const CDaoGroup& a, const CDaoGroup& b) { return a.count > b.count; });
    ASSERT_EQ(groups.size(), 3u);
    // Values come in the order of the columns asked for, and a number comes back as its text: type
    // 2 is "2".
    EXPECT_EQ(groups[0].values, (std::vector<std::optional<CString>>{CString(L"2"), CString(L"kg")}));
    EXPECT_EQ(groups[0].count, 2);
    long long total = 0;
    bool sawNull = false, sawText = false;
    for (const CDaoGroup& group : groups) {
        total += group.count;
        // A NULL is an empty optional, which keeps it apart from a unit that is an empty string.
        sawNull = sawNull || !group.values[1];
        sawText = sawText || group.values[1] == CString(L"-- ; DROP TABLE x");
    }
    EXPECT_EQ(total, 4);
    EXPECT_TRUE(sawNull);
    EXPECT_TRUE(sawText);

    set.m_strFilter = L"FieldTypeID = 7";
    // Without the filter, grouping by type alone would give two groups, 2 and 7.
    ASSERT_EQ(set.CountGroups({L"[FieldTypeID]"}).size(), 1u);
    // Column names become part of the statement, so text that is not a bracketed name has to be
    // refused. The row count at the end shows that the DROP did not run.
    EXPECT_EQ(thrownError([&] { set.CountGroups({L"UOM; DROP TABLE TblFieldData"}); }).m_lErrorCode,
              DAO_ERR_UNSUPPORTED);
    // A well-formed name that does not exist gets past that refusal, and the error then carries
    // SQLite's own words.
    EXPECT_NE(thrownError([&] { set.CountGroups({L"[Nope]"}); }).m_strDescription.find(L"no such column: Nope"),
              CString::npos);
    EXPECT_EQ(file.fieldData().size(), 4u);
}

TEST(DaoChecks, CountGroupsGivesWhatSqlsGroupByGivesInItsOrder) {
    // Values of every storage type, equal numbers of two types, and a column
    // whose own collation folds case: the groups, their counts and their
    // order are SQL's.
    for (const char* declared : {"", "COLLATE NOCASE"}) {
        SCOPED_TRACE(declared);
        ProjectFile file;
        file.exec(std::string("CREATE TABLE Mixed (v, w TEXT ") + declared + ")");
        // 5 and 5.0 are equal in SQL and share their groups. 9007199254740993 and
        // 9007199254740992.0 differ by one and stay apart, but would merge if the integer were
        // first made a double.
        const SqlValue vs[] = {SqlValue(5), SqlValue(5.0), SqlValue(5.5), SqlValue("5"), SqlValue(), SqlValue(-1),
                               SqlValue(SqlValue::Blob{1}), SqlValue(std::int64_t{9007199254740993LL}),
                               SqlValue(9007199254740992.0), SqlValue("b"), SqlValue("a")};
        const char* ws[] = {"kg", "KG", "Kg", "m"};
        int i = 0;
        for (const SqlValue& v : vs) {
            // i keeps counting across the values, so the units shift: 5 gets kg, KG, Kg and 5.0
            // gets m, kg, KG. As the two are equal, plain collation gives them kg twice, KG twice,
            // Kg once and m once; NOCASE gives kg five times and m once.
            for (int repeat = 0; repeat < 3; ++repeat, ++i) file.insert("Mixed", {{"v", v}, {"w", ws[i % 4]}});
        }
        class MixedTable : public CDaoRecordset {
        public:
            using CDaoRecordset::CDaoRecordset;
            CString GetDefaultSQL() override { return L"[Mixed]"; }
        };
        CDaoDatabase db;
        db.Open(file.path());
        MixedTable set(&db);
        const std::vector<CDaoGroup> groups = set.CountGroups({L"[v]", L"[w]"});
        // The expected rows hold the value as text, a NULL flag, the unit and the count, in that
        // order. No ORDER BY is given: the order that GROUP BY itself produces is what CountGroups
        // is held to.
        const auto expected = file.query("SELECT CAST(v AS TEXT), v IS NULL, w, count(*) FROM Mixed GROUP BY v, w");
        ASSERT_EQ(groups.size(), expected.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const bool null = std::get<std::int64_t>(expected[g][1].value) != 0;
            EXPECT_EQ(groups[g].values[0].has_value(), !null) << g;
            EXPECT_EQ(groups[g].count, std::get<std::int64_t>(expected[g][3].value)) << g;
            // Texts are compared only for the table without NOCASE. A NULL group has no text, and
            // testing the variant first keeps std::get from throwing.
            if (!null && std::holds_alternative<std::string>(expected[g][0].value) &&
                std::string(declared).empty()) {
                EXPECT_EQ(groups[g].values[0]->toUtf8(), std::get<std::string>(expected[g][0].value)) << g;
            }
        }
    }
}

TEST(DaoChecks, AViewOrATableWithoutRowidIsRefusedAtOpen) {
    const struct {
        const char* sql;
        const wchar_t* said;
    } cases[] = {
        {"ALTER TABLE TblFieldData RENAME TO Real; CREATE VIEW TblFieldData AS SELECT * FROM Real", L"it is a view"},
        {"DROP TABLE TblFieldData; CREATE TABLE TblFieldData (FieldID INTEGER PRIMARY KEY, GroupID, SubGroupIndex, "
         "FieldTypeID, DoubleValue, LongValue, UOM, StringValue, OpFieldID) WITHOUT ROWID",
         L"it is a WITHOUT ROWID table"},
    };
    for (const auto& c : cases) {
        ProjectFile file({.fieldData = {{.FieldID = 1, .UOM = "kg"}}});
        file.exec(c.sql);
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        // Both ways in must refuse alike. The list is built in order, Open first, so the check
        // also runs on a set whose Open has just failed.
        for (const CDaoErrorInfo& error :
             {thrownError([&] { set.Open(); }), thrownError([&] { set.CountAndCheckRows(); })}) {
            EXPECT_EQ(error.m_lErrorCode, DAO_ERR_UNSUPPORTED) << c.sql;
            EXPECT_NE(error.m_strDescription.find(c.said), CString::npos) << error.m_strDescription.toUtf8();
            EXPECT_NE(error.m_strDescription.find(L"[TblFieldData]"), CString::npos);
        }
        // A refused Open must not leave the set looking open, or a caller might go on to read from
        // it.
        EXPECT_FALSE(set.IsOpen());
    }
}

TEST(DaoBackup, ACopyAppearsWholeUnderItsNameAndALeftoverPartialCopyBlocksNothing) {
    ProjectFile file({.fieldData = {{.FieldID = 1, .UOM = "kg"}}});
    CDaoDatabase db;
    db.Open(file.path());
    // The target lies beside the project, and the leftover made next starts with the same name, so
    // it is what a new backup of this project would find.
    const std::string target = file.sibling("backup.db");
    // What a killed backup leaves: a partial copy under a name of its own.
    std::FILE* leftover = std::fopen((target + ".partial-KILLED").c_str(), "w");
    ASSERT_NE(leftover, nullptr);
    std::fputs("half", leftover);
    std::fclose(leftover);
    db.BackupTo(target);
    // Reads the copy through a separate connection, which shows that the finished file stands on
    // its own as a database.
    RawConnection copy(target);
    EXPECT_EQ(copy.query("SELECT UOM FROM TblFieldData").size(), 1u);
    // Nothing of the copy is left under another name, and the name is never
    // overwritten.
    struct stat info {};
    // stat returns non-zero when the path does not exist, so this demands that no journal is left
    // beside the copy.
    EXPECT_NE(::stat((target + "-journal").c_str(), &info), 0);
    EXPECT_EQ(thrownError([&] { db.BackupTo(target); }).m_lErrorCode, DAO_ERR_EXISTS);
    // The refusal goes by the path being taken, not by what is there: the leftover holds only the
    // word "half" and is still not replaced.
    EXPECT_EQ(thrownError([&] { db.BackupTo(target + ".partial-KILLED"); }).m_lErrorCode, DAO_ERR_EXISTS);
}

}  // namespace
}  // namespace tavrolin::test
