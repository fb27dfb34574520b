// Reads for lookups on real SQLite files and a real PostgreSQL server: groups
// counted in no particular order are SQL's groups, and each key's first row
// is the one a walk of the set meets first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/FieldLibrarySet.h"
#include "support/PgProject.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// One group as text: its values (NULL as nullopt) and its count.
using GroupRow = std::pair<std::vector<std::optional<std::string>>, long long>;

std::vector<GroupRow> sortedGroups(const std::vector<CDaoGroup>& groups) {
    std::vector<GroupRow> rows;
    for (const CDaoGroup& g : groups) {
        GroupRow& row = rows.emplace_back();
        for (const auto& v : g.values) row.first.push_back(v ? std::optional<std::string>(v->toUtf8()) : std::nullopt);
        row.second = g.count;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct CollectGroups : CDaoGroupVisitor {
    void visit(const std::vector<std::optional<std::string_view>>& values, long long count) override {
        GroupRow& row = rows.emplace_back();
        for (const auto& v : values) row.first.push_back(v ? std::optional<std::string>(*v) : std::nullopt);
        row.second = count;
    }
    std::vector<GroupRow> rows;
};

class MixedTable : public CDaoRecordset {
public:
    using CDaoRecordset::CDaoRecordset;
    CString GetDefaultSQL() override { return L"[Mixed]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Text(fx, L"[v]", m_v);
        DFX_Text(fx, L"[w]", m_w);
    }
    CString m_v, m_w;
};

TEST(DaoLookupReads, GroupsInNoOrderAreTheGroupsOfCountGroups) {
    // Values of every storage type (5 and 5.0 are one group, "5" another),
    // a column whose own collation folds case, and enough groups that the
    // engine's hash grows many times over.
    for (const char* declared : {"", "COLLATE NOCASE"}) {
        SCOPED_TRACE(declared);
        ProjectFile file;
        file.exec(std::string("CREATE TABLE Mixed (v, w TEXT ") + declared + ")");
        const SqlValue vs[] = {SqlValue(5),   SqlValue(5.0), SqlValue(5.5),  SqlValue("5"),   SqlValue(),
                               SqlValue(-1),  SqlValue(1e20), SqlValue("b"), SqlValue("ä€"), SqlValue(-0.25)};
        const char* ws[] = {"kg", "KG", "Kg", "m", "m3/h (std)"};
        int i = 0;
        for (const SqlValue& v : vs) {
            for (int repeat = 0; repeat < 3; ++repeat, ++i) file.insert("Mixed", {{"v", v}, {"w", ws[i % 5]}});
        }
        file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5000) "
                  "INSERT INTO Mixed SELECT k % 2500, 'unit ' || (k % 7) FROM n");
        CDaoDatabase db;
        db.Open(file.path());
        MixedTable set(&db);
        const std::vector<GroupRow> expected = sortedGroups(set.CountGroups({L"[v]", L"[w]"}));
        ASSERT_GT(expected.size(), 2500u);
        CollectGroups unordered;
        EXPECT_EQ(set.CountAndCheckRows({L"[v]", L"[w]"}, unordered), 5030);
        std::sort(unordered.rows.begin(), unordered.rows.end());
        EXPECT_EQ(unordered.rows, expected);
    }
}

// A table large enough to be read in parts, each by a thread of its own:
// 300,000 rows over 2,005 groups, with a gap in the row ids and padding so
// that its pages are worth the threads.
void fillLargeTable(const ProjectFile& file) {
    file.exec("CREATE TABLE Mixed (v, w TEXT, pad TEXT)");
    file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300000) "
              "INSERT INTO Mixed (rowid, v, w, pad) SELECT k + (k > 100000) * 50000, k % 401, 'unit ' || (k % 5), "
              "printf('%040d', k) FROM n");
}

TEST(DaoLookupReads, ALargeTableReadInPartsCountsAndRefusesAsOneReadDoes) {
    // "parts": threads read the parts while this connection holds its read;
    // "wal": another connection could commit meanwhile, so one read;
    // "held": this connection keeps the file locked, so that no other can
    // read it, and reads every part itself.
    for (const std::string mode : {"parts", "wal", "held"}) {
        SCOPED_TRACE(mode);
        ProjectFile file;
        fillLargeTable(file);
        if (mode == "wal") file.exec("PRAGMA journal_mode = WAL");
        CDaoDatabase db;
        db.Open(file.path());
        if (mode == "held") db.Execute("PRAGMA locking_mode = EXCLUSIVE; UPDATE Mixed SET v = v WHERE rowid = 1");
        MixedTable set(&db);
        const std::vector<GroupRow> expected = sortedGroups(set.CountGroups({L"[v]", L"[w]"}));
        ASSERT_EQ(expected.size(), 2005u);
        CollectGroups unordered;
        EXPECT_EQ(set.CountAndCheckRows({L"[v]", L"[w]"}, unordered), 300000);
        std::sort(unordered.rows.begin(), unordered.rows.end());
        EXPECT_EQ(unordered.rows, expected);

        // Two unfit rows far apart: the lower row id is the one named,
        // wherever the parts split.
        db.Execute("UPDATE Mixed SET w = x'01' WHERE rowid IN (340000, 290000)");
        CollectGroups refused;
        const std::wstring error =
            thrownError([&] { set.CountAndCheckRows({L"[v]", L"[w]"}, refused); }).m_strDescription;
        EXPECT_NE(error.find(L"row id 290000"), std::wstring::npos) << CString(error).toUtf8();
        EXPECT_TRUE(refused.rows.empty());
    }
}

TEST(DaoLookupReads, ALargeTableIsReadFromTheFileOpenEvenWhenAnotherTakesItsName) {
    ProjectFile file;
    fillLargeTable(file);
    CDaoDatabase db;
    db.Open(file.path());
    MixedTable set(&db);
    const std::vector<GroupRow> expected = sortedGroups(set.CountGroups({L"[v]", L"[w]"}));
    // Another file, of other rows, moved into place under the same name.
    ProjectFile other;
    other.exec("CREATE TABLE Mixed (v, w TEXT, pad TEXT)");
    other.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300000) "
               "INSERT INTO Mixed SELECT 1, 'other', printf('%040d', k) FROM n");
    std::filesystem::rename(other.path(), file.path());
    CollectGroups unordered;
    EXPECT_EQ(set.CountAndCheckRows({L"[v]", L"[w]"}, unordered), 300000);
    std::sort(unordered.rows.begin(), unordered.rows.end());
    EXPECT_EQ(unordered.rows, expected);
}

TEST(DaoLookupReads, GroupsInNoOrderRefuseWhatAWalkRefusesFirst) {
    ProjectFile file;
    for (int i = 1; i <= 4; ++i) file.insert("TblFieldData", cells(FieldDataRow{.FieldID = i, .UOM = "kg"}));
    file.exec("UPDATE TblFieldData SET DoubleValue = 'x' WHERE rowid = 3");
    file.exec("UPDATE TblFieldData SET GroupID = 2.5 WHERE rowid = 4");
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    const std::wstring walked = thrownError([&] {
                                    for (set.Open(); !set.IsEOF(); set.MoveNext()) {
                                    }
                                }).m_strDescription;
    ASSERT_NE(walked.find(L"row id 3"), std::wstring::npos);
    CollectGroups groups;
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups); }).m_strDescription,
              walked);
    EXPECT_TRUE(groups.rows.empty());
}

// Each key's first row as the visitor hands them over, by key.
struct CollectFirstRows : CDaoFirstRowVisitor {
    void visit(std::optional<std::int32_t> key, std::int64_t row, std::optional<std::string_view> value) override {
        const bool added =
            rows.try_emplace(key, row, value ? std::optional<std::string>(*value) : std::nullopt).second;
        EXPECT_TRUE(added) << "a key handed over twice";
    }
    std::map<std::optional<std::int32_t>, std::pair<std::int64_t, std::optional<std::string>>> rows;
};

// What a walk of the library meets first for each key: its row and
// [UOMBasis] (NULL as nullopt).
std::map<std::optional<std::int32_t>, std::optional<std::string>> walkedFirstRows(CDaoDatabase& db) {
    std::map<std::optional<std::int32_t>, std::optional<std::string>> first;
    CFieldLibrarySet set(&db);
    for (set.Open(); !set.IsEOF(); set.MoveNext()) {
        const std::optional<std::int32_t> key =
            set.IsFieldNull(&set.m_FieldTypeID) ? std::nullopt : std::optional<std::int32_t>(set.m_FieldTypeID);
        first.try_emplace(key, set.IsFieldNull(&set.m_UOMBasis) ? std::nullopt
                                                                : std::optional<std::string>(set.m_UOMBasis.toUtf8()));
    }
    set.Close();
    return first;
}

// Library rows stored out of their row ids' order: the first of each id is
// the lowest row id, whichever was written first. 7 and 7.0 are one key,
// NULL and 0 two.
const struct {
    std::int64_t rowid;
    SqlValue id;
    SqlValue basis;
} LIBRARY[] = {
    {10, SqlValue(7), SqlValue("Late")},     {5, SqlValue(7.0), SqlValue("Early")},
    {3, SqlValue(), SqlValue("NullId")},     {8, SqlValue(0), SqlValue("Zero")},
    {9, SqlValue(), SqlValue("NullLater")},  {2, SqlValue(4), SqlValue()},
    {1, SqlValue(4), SqlValue("Second")},    {20, SqlValue(-3), SqlValue(42)},
    {21, SqlValue(12), SqlValue(2.5)},       {6, SqlValue(12), SqlValue("Pressure")},
    {30, SqlValue(2147483647), SqlValue("Max")},
};

// What counting [FieldTypeID] by class must give: the groups of
// CountGroups with each id (NULL as 0) replaced by its class, groups that
// then agree made one.
std::uint32_t classOfId(std::int32_t id) { return static_cast<std::uint32_t>(id < 0 ? 7 : id % 3); }

std::vector<GroupRow> classifiedGroups(CDaoRecordset& set) {
    std::map<std::vector<std::optional<std::string>>, long long> merged;
    for (const GroupRow& row : sortedGroups(set.CountGroups({L"[UOM]", L"[FieldTypeID]"}))) {
        std::vector<std::optional<std::string>> values = row.first;
        const std::int32_t id = values[1] ? static_cast<std::int32_t>(std::stod(*values[1])) : 0;
        values[1] = std::to_string(classOfId(id));
        merged[values] += row.second;
    }
    return {merged.begin(), merged.end()};
}

std::vector<GroupRow> groupsByClass(CDaoRecordset& set, long long rows) {
    CollectGroups found;
    EXPECT_EQ(set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, L"[FieldTypeID]", classOfId, found), rows);
    std::sort(found.rows.begin(), found.rows.end());
    return found.rows;
}

TEST(DaoLookupReads, GroupsByClassAreTheGroupsOfTheirValuesClassified) {
    // Ids as integers, as whole reals (5.0 is 5) and NULL (counted as 0, as
    // the member reads it), under units of every storage type; a table
    // small enough for one read, and one read in parts.
    for (const int rows : {3000, 60000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        ProjectFile file;
        file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " + std::to_string(rows) +
                  ") INSERT INTO TblFieldData (FieldID, GroupID, FieldTypeID, UOM, StringValue) "
                  "SELECT k, k % 2, CASE k % 11 WHEN 0 THEN NULL WHEN 1 THEN 5.0 WHEN 2 THEN -4 ELSE k % 700 END, "
                  "CASE k % 4 WHEN 0 THEN 'kg' WHEN 1 THEN 'm' WHEN 2 THEN NULL ELSE 12.5 END, printf('%040d', k) FROM n");
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        const std::vector<GroupRow> expected = classifiedGroups(set);
        EXPECT_EQ(groupsByClass(set, rows), expected);
        // The first group is the first row's (id 5.0, class 2): rows are counted in stored order.
        CollectGroups ordered;
        set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, L"[FieldTypeID]", classOfId, ordered);
        ASSERT_FALSE(ordered.rows.empty());
        EXPECT_EQ(ordered.rows[0].first, (std::vector<std::optional<std::string>>{"m", "2"}));
        // With a filter the engine counts the values and classes them after.
        FieldDataTestSet filtered(&db);
        filtered.m_strFilter = L"GroupID = 1";
        EXPECT_EQ(groupsByClass(filtered, rows / 2), classifiedGroups(filtered));
    }
    ProjectFile file;
    file.insert("TblFieldData", cells(FieldDataRow{.FieldID = 1, .FieldTypeID = 4, .UOM = "kg"}));
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    CollectGroups none;
    // Only a grouped column bound with DFX_Long is counted by class.
    for (const wchar_t* column : {L"[UOM]", L"[GroupID]"})
        EXPECT_EQ(thrownError([&] {
                      set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, column, classOfId, none);
                  }).m_lErrorCode,
                  DAO_ERR_UNSUPPORTED)
            << CString(column).toUtf8();
    // An unfit row is refused as the uncounted check refuses it.
    file.exec("UPDATE TblFieldData SET FieldTypeID = 4.5");
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, L"[FieldTypeID]", classOfId, none); })
                  .m_strDescription,
              thrownError([&] { set.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, none); }).m_strDescription);
    EXPECT_TRUE(none.rows.empty());
}

TEST(DaoLookupReads, EachKeysFirstRowIsTheOneAWalkMeetsFirstWithOrWithoutAnIndex) {
    // Our index, none, and one that holds every column in another order
    // than the rows', which a read need not visit the table for.
    for (const char* index : {"ours", "none", "covering"}) {
        SCOPED_TRACE(index);
        ProjectFile file;
        if (std::string(index) != "ours") file.exec("DROP INDEX IF EXISTS IdxFieldLibraryType");
        if (std::string(index) == "covering")
            file.exec("CREATE INDEX Covering ON TblFieldLibrary (UOMBasis DESC, FieldTypeID DESC, FieldName, FieldType)");
        for (const auto& row : LIBRARY)
            file.insert("TblFieldLibrary", {{"rowid", SqlValue(row.rowid)},
                                            {"FieldTypeID", row.id},
                                            {"FieldName", SqlValue("n")},
                                            {"UOMBasis", row.basis}});
        CDaoDatabase db;
        db.Open(file.path());
        const auto walked = walkedFirstRows(db);
        CFieldLibrarySet set(&db);
        CollectFirstRows found;
        EXPECT_EQ(set.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", found), std::size(LIBRARY));
        ASSERT_EQ(found.rows.size(), walked.size());
        for (const auto& [key, basis] : walked) {
            SCOPED_TRACE(key ? std::to_string(*key) : "NULL");
            ASSERT_EQ(found.rows.count(key), 1u);
            EXPECT_EQ(found.rows[key].second, basis);
        }
        const std::map<std::optional<std::int32_t>, std::int64_t> firstRowIds = {
            {std::nullopt, 3}, {0, 8}, {4, 1}, {7, 5}, {12, 6}, {-3, 20}, {2147483647, 30}};
        for (const auto& [key, rowid] : firstRowIds) EXPECT_EQ(found.rows[key].first, rowid);
        EXPECT_EQ(found.rows[7].second, std::optional<std::string>("Early"));
        EXPECT_EQ(found.rows[-3].second, std::optional<std::string>("42"));
    }
}

TEST(DaoLookupReads, ALargeLibraryReadInPartsFindsEachKeysFirstRow) {
    // 300,000 rows: ids 0..999 first met at the start, ids 1000..4999 only
    // in the last third, each id again and again after its first row.
    ProjectFile file;
    file.exec("DROP INDEX IF EXISTS IdxFieldLibraryType");
    file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300000) "
              "INSERT INTO TblFieldLibrary (rowid, FieldTypeID, FieldName, UOMBasis) "
              "SELECT k, CASE WHEN k > 200000 THEN k % 5000 ELSE k % 1000 END, printf('%040d', k), 'b' || k FROM n");
    std::map<std::optional<std::int32_t>, std::pair<std::int64_t, std::optional<std::string>>> expected;
    for (const auto& row : file.query("SELECT FieldTypeID, rowid, UOMBasis FROM TblFieldLibrary WHERE rowid IN "
                                      "(SELECT min(rowid) FROM TblFieldLibrary GROUP BY FieldTypeID)"))
        expected[static_cast<std::int32_t>(std::get<std::int64_t>(row[0].value))] = {
            std::get<std::int64_t>(row[1].value), std::get<std::string>(row[2].value)};
    ASSERT_EQ(expected.size(), 5000u);
    CDaoDatabase db;
    db.Open(file.path());
    CFieldLibrarySet set(&db);
    CollectFirstRows found;
    EXPECT_EQ(set.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", found), 300000u);
    EXPECT_EQ(found.rows, expected);

    db.Execute("UPDATE TblFieldLibrary SET FieldTypeID = 0.5 WHERE rowid IN (290000, 240000)");
    CollectFirstRows refused;
    const std::wstring error =
        thrownError([&] { set.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", refused); }).m_strDescription;
    EXPECT_NE(error.find(L"row id 240000"), std::wstring::npos) << CString(error).toUtf8();
    EXPECT_TRUE(refused.rows.empty());
}

TEST(DaoLookupReads, ACheckOfALibraryAnswersTheNextSearchAsOneOfItsOwnWould) {
    // Each id three times: 30,000 rows, which a search of its own would keep
    // packed, and 300, which it would keep whole. Id 7's first row names a
    // number and id 8's a real, kept as such by a [FieldName] of no declared
    // type (a text binding reads their text form). After each check the next
    // search by a set over the same columns must find what a search of its
    // own would, also after a change since the check: by another connection,
    // by a script, or none.
    const struct {
        const char* who;
        const char* sql;
        bool movesId9;  // id 9's first row is then the one of its second round
    } cases[] = {
        {"none", "", false},
        {"other", "UPDATE TblFieldLibrary SET FieldName = 'theirs' WHERE rowid = 10", false},
        {"script", "UPDATE TblFieldLibrary SET FieldName = 'ours' WHERE rowid = 10", false},
        {"other", "UPDATE TblFieldLibrary SET FieldTypeID = -1 WHERE rowid = 10", true},
    };
    for (const int ids : {10000, 100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(ids) + " ids, " + c.who + ": " + c.sql);
            ProjectFile file;
            file.exec("DROP TABLE TblFieldLibrary");
            file.exec("CREATE TABLE TblFieldLibrary (FieldTypeID INTEGER, FieldName, UOMBasis TEXT, FieldType TEXT)");
            const std::string n = std::to_string(ids);
            file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 3 * " + n +
                      ") INSERT INTO TblFieldLibrary (rowid, FieldTypeID, FieldName, UOMBasis) "
                      "SELECT k, (k - 1) % " + n + ", 'n' || k, 'b' || ((k - 1) % " + n + ") FROM n");
            file.exec("UPDATE TblFieldLibrary SET FieldName = 42 WHERE rowid = 8");
            file.exec("UPDATE TblFieldLibrary SET FieldName = 2.5 WHERE rowid = 9");
            CDaoDatabase db;
            db.Open(file.path());
            CollectFirstRows found;
            {
                CFieldLibrarySet check(&db);
                EXPECT_EQ(check.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", found), 3 * ids);
            }
            ASSERT_EQ(found.rows.size(), static_cast<std::size_t>(ids));
            EXPECT_EQ(found.rows[9], std::make_pair(std::int64_t{10}, std::optional<std::string>("b9")));
            const std::string who = c.who;
            if (who == "other") {
                RawConnection other(file.path());
                ASSERT_EQ(other.exec(c.sql), 0);
            } else if (who == "script") {
                db.Execute(c.sql);
            }
            const CString id9Name = who == "none" ? L"n10"
                                    : c.movesId9  ? CString::fromUtf8("n" + std::to_string(10 + ids))
                                    : who == "other" ? L"theirs"
                                                     : L"ours";
            CFieldLibrarySet set(&db);
            set.Open();
            const auto find = [&](std::int32_t id) { return set.FindFirst(dao::Criterion{"FieldTypeID", id}); };
            ASSERT_TRUE(find(9));
            EXPECT_EQ(set.m_FieldName, id9Name);
            ASSERT_TRUE(find(7));
            EXPECT_EQ(set.m_FieldName, L"42");
            ASSERT_TRUE(find(8));
            EXPECT_EQ(set.m_FieldName, L"2.5");
            ASSERT_TRUE(find(ids - 1));
            EXPECT_EQ(set.m_FieldName, CString::fromUtf8("n" + n));
            EXPECT_EQ(set.m_UOMBasis, CString::fromUtf8("b" + std::to_string(ids - 1)));
            EXPECT_EQ(find(-1), c.movesId9);
            EXPECT_FALSE(find(ids));
        }
    }
}

TEST(DaoLookupReads, FirstRowsRefuseWhatAWalkRefusesFirstAndTakeOnlyBoundColumns) {
    ProjectFile file;
    for (const auto& row : LIBRARY)
        file.insert("TblFieldLibrary",
                    {{"rowid", SqlValue(row.rowid)}, {"FieldTypeID", row.id}, {"UOMBasis", row.basis}});
    // Two unfit rows; the lower row id is the one a walk meets.
    file.exec("UPDATE TblFieldLibrary SET FieldType = x'01' WHERE rowid = 21");
    file.exec("UPDATE TblFieldLibrary SET FieldTypeID = 1.5 WHERE rowid = 9");
    CDaoDatabase db;
    db.Open(file.path());
    CFieldLibrarySet set(&db);
    const std::wstring walked = thrownError([&] {
                                    for (set.Open(); !set.IsEOF(); set.MoveNext()) {
                                    }
                                }).m_strDescription;
    ASSERT_NE(walked.find(L"row id 9"), std::wstring::npos);
    CollectFirstRows found;
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", found); }).m_strDescription,
              walked);
    EXPECT_TRUE(found.rows.empty());
    // The key must be a DFX_Long binding and the value a DFX_Text one.
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows(L"[UOMBasis]", L"[FieldName]", found); }).m_lErrorCode,
              DAO_ERR_UNSUPPORTED);
    EXPECT_EQ(thrownError([&] { set.CountAndCheckRows(L"[FieldTypeID]", L"[Nope]", found); }).m_lErrorCode,
              DAO_ERR_UNSUPPORTED);
}

TEST(DaoLookupReads, PostgresFirstRowsAndUnorderedGroupsAreWhatAWalkMeets) {
    ProjectTables tables;
    for (const auto& row : LIBRARY) {
        FieldLibraryRow library;
        if (std::holds_alternative<std::int64_t>(row.id.value)) library.FieldTypeID = std::get<std::int64_t>(row.id.value);
        if (std::holds_alternative<double>(row.id.value))
            library.FieldTypeID = static_cast<std::int64_t>(std::get<double>(row.id.value));
        if (std::holds_alternative<std::string>(row.basis.value)) library.UOMBasis = std::get<std::string>(row.basis.value);
        tables.fieldLibrary.push_back(library);
    }
    for (int i = 1; i <= 40; ++i)
        tables.fieldData.push_back({.FieldID = i, .FieldTypeID = i % 4, .UOM = i % 3 == 0 ? "kg" : "m"});
    PgProject project(tables, false);
    CDaoDatabase db;
    db.Open(project.uri());
    const auto walked = walkedFirstRows(db);
    CFieldLibrarySet library(&db);
    CollectFirstRows found;
    EXPECT_EQ(library.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", found), std::size(LIBRARY));
    ASSERT_EQ(found.rows.size(), walked.size());
    for (const auto& [key, basis] : walked) EXPECT_EQ(found.rows[key].second, basis);

    FieldDataTestSet data(&db);
    const std::vector<GroupRow> expected = sortedGroups(data.CountGroups({L"[UOM]", L"[FieldTypeID]"}));
    CollectGroups unordered;
    EXPECT_EQ(data.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, unordered), 40);
    std::sort(unordered.rows.begin(), unordered.rows.end());
    EXPECT_EQ(unordered.rows, expected);
    EXPECT_EQ(groupsByClass(data, 40), classifiedGroups(data));
}

}  // namespace
}  // namespace tavrolin::test
