// Searches on real SQLite files as other programs write them: without our
// indexes, with values of every storage type, and with the table changing
// under a cached answer, by this connection and by another one.
#include <gtest/gtest.h>

#include <string>

#include "records/FieldLibrarySet.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// TblFieldLibrary's names and types as text, searched by [FieldTypeID] (of
// any storage type, so not bound as a number).
class LibrarySet : public CDaoRecordset {
public:
    explicit LibrarySet(CDaoDatabase* database) : CDaoRecordset(database) {}
    CString GetDefaultSQL() override { return L"[TblFieldLibrary]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        DFX_Text(fx, L"[FieldName]", m_FieldName);
        DFX_Text(fx, L"[FieldTypeID]", m_FieldTypeID);
    }
    bool find(std::int64_t id) { return FindFirst(dao::Criterion{"FieldTypeID", id}); }
    CString m_FieldName;
    CString m_FieldTypeID;
};

// A library in a file of its own, its column declared as given and with or
// without an index, rows inserted in the order given.
struct Library {
    explicit Library(const std::string& declared, bool indexed, const std::vector<std::pair<SqlValue, std::string>>& rows) {
        file.exec("DROP TABLE TblFieldLibrary");
        file.exec("CREATE TABLE TblFieldLibrary (FieldTypeID " + declared +
                  ", FieldName TEXT, UOMBasis TEXT, FieldType TEXT)");
        if (indexed) file.exec("CREATE INDEX ByType ON TblFieldLibrary (FieldTypeID)");
        for (const auto& [id, name] : rows) file.insert("TblFieldLibrary", {{"FieldTypeID", id}, {"FieldName", name}});
    }
    ProjectFile file;
};

TEST(DaoFind, FindsTheFirstRowInSetOrderWhateverTheIndexesAndStorageTypes) {
    // Each table: rows in insertion (rowid) order; each search: the name of
    // the row found first, or "" for none. An integer criterion equals an
    // integer, a real that is exactly it, and, in a column of TEXT affinity,
    // its decimal text only.
    const std::vector<std::pair<SqlValue, std::string>> rows = {
        {7, "a"}, {SqlValue(7.0), "a-real"}, {SqlValue("7"), "a-text"}, {SqlValue(8.5), "fraction"},
        {SqlValue("9"), "text nine"}, {SqlValue(9.0), "real nine"}, {SqlValue(), "null"}, {SqlValue(" 10"), "spaced"},
        {-1, "minus one"}, {SqlValue(std::int64_t{-2147483648LL}), "min"}, {7, "b"},
    };
    const struct {
        const char* declared;
        std::vector<std::pair<std::int64_t, const char*>> searches;
    } cases[] = {
        {"INTEGER", {{7, "a"}, {9, "text nine"}, {8, ""}, {10, "spaced"}, {-1, "minus one"},
                     {-2147483648LL, "min"}}},
        {"", {{7, "a"}, {9, "real nine"}, {8, ""}, {10, ""}, {-1, "minus one"}}},
        {"TEXT", {{7, "a"}, {9, "text nine"}, {8, ""}, {10, ""}, {-1, "minus one"}}},
        {"REAL", {{7, "a"}, {9, "text nine"}, {8, ""}, {-1, "minus one"}}},
    };
    for (const auto& c : cases) {
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(c.declared) + (indexed ? " with index" : " without index"));
            Library library(c.declared, indexed, rows);
            // What SQL itself answers, from the same file.
            CDaoDatabase db;
            db.Open(library.file.path());
            LibrarySet set(&db);
            set.Open();
            for (const auto& [id, name] : c.searches) {
                const auto sql = library.file.query("SELECT FieldName FROM TblFieldLibrary WHERE FieldTypeID = " +
                                                    std::to_string(id) + " ORDER BY rowid LIMIT 1");
                const std::string expected = sql.empty() ? "" : std::get<std::string>(sql[0][0].value);
                EXPECT_EQ(expected, name) << "the table of cases, for " << id;
                set.MoveFirst();
                set.MoveNext();
                const bool found = set.find(id);
                EXPECT_EQ(found, expected != "") << id;
                // Found: on that row; not found: where it was.
                EXPECT_EQ(set.m_FieldName.toUtf8(), found ? expected : "a-real") << id;
            }
        }
    }
}

TEST(DaoFind, TwoRowsOfOneIdWithoutIndexGiveTheFirstEveryTimeAlsoAfterTheCallerMovedTheSet) {
    ProjectFile file;
    file.exec("DROP INDEX IdxFieldLibraryType");
    for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{{3, "other"}, {5, "first"}, {5, "second"}})
        file.insert("TblFieldLibrary", {{"FieldTypeID", id}, {"FieldName", name}, {"UOMBasis", name}});
    CDaoDatabase db;
    db.Open(file.path());
    CFieldLibrarySet library(&db);
    library.Open();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(library.seekFieldType(0, 5));
        EXPECT_EQ(library.m_FieldName, L"first");
        // The caller moves the set to the second row of the same id; asking
        // again must not take it for the row found.
        library.MoveNext();
        ASSERT_EQ(library.m_FieldName, L"second");
        ASSERT_TRUE(library.seekFieldType(0, 5));
        EXPECT_EQ(library.m_FieldName, L"first");
        EXPECT_EQ(library.m_UOMBasis, L"first");
        ASSERT_TRUE(library.seekFieldType(0, 3));
        EXPECT_EQ(library.m_FieldName, L"other");
    }
}

TEST(DaoFind, ACachedAnswerNeverOutlivesAChangeOfItsTable) {
    // Each change is made after a first search was answered; the next search
    // must see it. "self" writes through a set of this connection, "script"
    // through Execute, "other" from another connection that commits while
    // the set stays open.
    const struct {
        const char* who;
        const char* sql;
        const wchar_t* found;  // what a search for id 5 then finds ("" for nothing)
    } cases[] = {
        {"other", "UPDATE TblFieldLibrary SET FieldName = 'renamed' WHERE FieldName = 'first'", L"renamed"},
        {"other", "DELETE FROM TblFieldLibrary WHERE FieldName = 'first'", L"second"},
        {"other", "UPDATE TblFieldLibrary SET FieldTypeID = 5 WHERE FieldName = 'zero'", L"zero"},
        {"other", "DELETE FROM TblFieldLibrary WHERE FieldTypeID = 5", L""},
        {"script", "UPDATE TblFieldLibrary SET FieldTypeID = 5 WHERE FieldName = 'zero'", L"zero"},
        {"self", "", L"second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.who) + ": " + c.sql);
        ProjectFile file({.fieldLibrary = {{.FieldTypeID = 0, .FieldName = "zero"},
                                           {.FieldTypeID = 5, .FieldName = "first"},
                                           {.FieldTypeID = 5, .FieldName = "second"}}});
        file.exec("DROP INDEX IdxFieldLibraryType");
        CDaoDatabase db;
        db.Open(file.path());
        LibrarySet set(&db);
        set.Open();
        ASSERT_TRUE(set.find(5));
        ASSERT_EQ(set.m_FieldName, L"first");
        const std::string who = c.who;
        if (who == "other") {
            RawConnection other(file.path());
            ASSERT_EQ(other.exec(c.sql), 0);
        } else if (who == "script") {
            db.Execute(c.sql);
        } else {
            // This connection moves the first row of id 5 to id 6.
            set.Edit();
            set.m_FieldTypeID = L"6";
            set.Update();
        }
        const bool found = set.find(5);
        EXPECT_EQ(found, CString(c.found) != L"");
        if (found) {
            EXPECT_EQ(set.m_FieldName, c.found);
        }
    }
}

TEST(DaoFind, ASetStaysOnTheRowItFoundWhileItsSearchIsAnsweredAfresh) {
    ProjectFile file({.fieldLibrary = {{.FieldTypeID = 5, .FieldName = "first"},
                                       {.FieldTypeID = 6, .FieldName = "next"},
                                       {.FieldTypeID = 7, .FieldName = "last"}}});
    file.exec("DROP INDEX IdxFieldLibraryType");
    CDaoDatabase db;
    db.Open(file.path(), {.busyTimeoutMs = 0});
    LibrarySet set(&db);
    set.Open();
    ASSERT_TRUE(set.find(5));
    RawConnection other(file.path());
    ASSERT_EQ(other.exec("UPDATE TblFieldLibrary SET FieldName = 'moved' WHERE FieldName = 'last'"), 0);
    // The next search reads the changed table; finding nothing, the set
    // stays on its row and walks on from it.
    EXPECT_FALSE(set.find(9));
    EXPECT_EQ(set.m_FieldName, L"first");
    set.MoveNext();
    EXPECT_EQ(set.m_FieldName, L"next");
    set.MoveNext();
    EXPECT_EQ(set.m_FieldName, L"moved");

    // A write to a found row rests on the row as stored now.
    ASSERT_TRUE(set.find(5));
    set.Edit();
    set.m_FieldName = L"edited";
    set.Update();
    ASSERT_TRUE(set.find(5));
    EXPECT_EQ(set.m_FieldName, L"edited");
    db.CommitPending();
    ASSERT_EQ(other.exec("UPDATE TblFieldLibrary SET FieldName = 'theirs' WHERE FieldTypeID = 5"), 0);
    set.Edit();
    set.m_FieldName = L"mine";
    EXPECT_EQ(thrownError([&] { set.Update(); }).m_lErrorCode, DAO_ERR_WRITE_CONFLICT);
    EXPECT_EQ(set.m_FieldName, L"theirs");
    set.Close();
    db.Close();
    RawConnection check(file.path());
    const auto rows = check.query("SELECT FieldName FROM TblFieldLibrary ORDER BY rowid");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], SqlValue("theirs"));
    EXPECT_EQ(rows[1][0], SqlValue("next"));
    EXPECT_EQ(rows[2][0], SqlValue("moved"));
}

TEST(DaoFind, ACachedAnswerHeldThroughARunSeesAnotherProcessOnlyBetweenItsTransactions) {
    ProjectFile file({.fieldLibrary = {{.FieldTypeID = 5, .FieldName = "first"}}});
    CDaoDatabase db;
    db.Open(file.path(), {.busyTimeoutMs = 0});
    db.LockForRun();
    LibrarySet set(&db);
    set.Open();
    ASSERT_TRUE(set.find(5));
    // During the run the connection reads in one transaction: another
    // process cannot commit into the middle of it.
    RawConnection other(file.path());
    EXPECT_EQ(other.exec("UPDATE TblFieldLibrary SET FieldName = 'renamed'"), 5);  // SQLITE_BUSY
    set.Close();
    db.UnlockRun();
    ASSERT_EQ(other.exec("UPDATE TblFieldLibrary SET FieldName = 'renamed'"), 0);
    set.Open();
    ASSERT_TRUE(set.find(5));
    EXPECT_EQ(set.m_FieldName, L"renamed");
}

TEST(DaoFind, ALargeLibraryIsSearchedInPartsAndStillGivesTheFirstRowOfEachId) {
    // 300,000 rows without an index: ids 0..999 from the start, ids
    // 1000..4999 only in the last third, each again and again after its
    // first row; the first row of id i is rowid i (1000 for 0) or 200000 + i.
    ProjectFile file;
    file.exec("DROP INDEX IF EXISTS IdxFieldLibraryType");
    file.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300000) "
              "INSERT INTO TblFieldLibrary (rowid, FieldTypeID, FieldName, FieldType) "
              "SELECT k, CASE WHEN k > 200000 THEN k % 5000 ELSE k % 1000 END, 'n' || k, printf('%040d', k) FROM n");
    CDaoDatabase db;
    db.Open(file.path());
    LibrarySet set(&db);
    set.Open();
    const std::pair<std::int64_t, const wchar_t*> expected[] = {
        {1, L"n1"}, {0, L"n1000"}, {999, L"n999"}, {1000, L"n201000"}, {4999, L"n204999"}, {2500, L"n202500"}};
    for (const auto& [id, name] : expected) {
        ASSERT_TRUE(set.find(id)) << id;
        EXPECT_EQ(set.m_FieldName, name) << id;
    }
    EXPECT_FALSE(set.find(5000));

    // A change by this connection and one by another are both found.
    db.Execute("UPDATE TblFieldLibrary SET FieldName = 'ours' WHERE rowid = 201000");
    ASSERT_TRUE(set.find(1000));
    EXPECT_EQ(set.m_FieldName, L"ours");
    RawConnection other(file.path());
    ASSERT_EQ(other.exec("UPDATE TblFieldLibrary SET FieldName = 'theirs' WHERE rowid = 204999"), 0);
    ASSERT_TRUE(set.find(4999));
    EXPECT_EQ(set.m_FieldName, L"theirs");
    // And a write of the set's own, not yet committed, which no other
    // connection sees.
    set.Edit();
    set.m_FieldName = L"pending";
    set.Update();
    ASSERT_GT(db.PendingWriteCount(), 0u);
    ASSERT_TRUE(set.find(0));
    ASSERT_TRUE(set.find(4999));
    EXPECT_EQ(set.m_FieldName, L"pending");
}

}  // namespace
}  // namespace tavrolin::test
