// The record sets over TblFieldData and TblFieldLibrary: opening on the
// host's database for a key, and finding field types.
#include <gtest/gtest.h>

#include "records/FieldDataSet.h"
#include "records/FieldLibrarySet.h"
#include "records/OpenSet.h"
#include "support/HostFixture.h"

namespace tavrolin {
namespace {

using test::PROJECT_KEY;

class FieldSets : public test::HostFixture {};

TEST_F(FieldSets, OpenForKeyFollowsTheHostsDatabases) {
    openProject({.fieldData = {{.FieldID = 1, .DoubleValue = 2.5, .UOM = "m"}}});

    // A key the host doesn't know is answered with false alone, without a message.
    CFieldDataSet unknown;
    EXPECT_FALSE(unknown.openForKey(99));
    EXPECT_TRUE(messages.messages().empty());

    // The host holds a database under the key that it has not opened: the
    // user is told at every call, and nothing opens.
    CDaoDatabase closed;
    host.addProjectDatabase(8, &closed);
    CFieldDataSet notYet;
    EXPECT_FALSE(notYet.openForKey(8));
    EXPECT_FALSE(notYet.openForKey(8));
    EXPECT_EQ(messages.count(MSG_DATABASE_NOT_OPEN), 2u);
    EXPECT_FALSE(notYet.IsOpen());
    // The set that was refused twice opens once its database is open, so a failed call leaves
    // nothing behind that blocks a retry.
    closed.Open(project->path());
    EXPECT_TRUE(notYet.openForKey(8));

    CFieldDataSet set;
    ASSERT_TRUE(set.openForKey(PROJECT_KEY));
    EXPECT_EQ(set.m_FieldID, 1);
    EXPECT_EQ(set.m_UOM, L"m");
    // Open: any key answers true and the set stays where it is.
    set.MoveNext();
    // The host has no database under 12345, so true here means only that the set is open, not that
    // the key is valid.
    EXPECT_TRUE(set.openForKey(12345));
    EXPECT_TRUE(set.IsEOF());
    set.closeIfOpen();
    EXPECT_FALSE(set.IsOpen());
    // Closing a set that is already closed must do no harm.
    set.closeIfOpen();
}

TEST_F(FieldSets, AnEmptyTableOpensAtEofAndAMissingTableIsReported) {
    openProject({});
    CFieldDataSet empty;
    // True means that the set opened, not that it stands on a row; callers tell an empty table by
    // IsEOF.
    ASSERT_TRUE(empty.openForKey(PROJECT_KEY));
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_TRUE(messages.messages().empty());

    project->exec("DROP TABLE TblFieldLibrary");
    CFieldLibrarySet library;
    // The failed open reaches the caller as false plus one message naming the table, not as an
    // exception. The set stays attached to its database although it isn't open.
    EXPECT_FALSE(library.findFieldType(PROJECT_KEY, -1));
    EXPECT_FALSE(library.IsOpen());
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find(L"TblFieldLibrary"), CString::npos) << messages.messages()[0].toUtf8();
    EXPECT_EQ(library.m_pDatabase, database.get());
}

TEST_F(FieldSets, FindFieldTypeFindsTheFirstRowOfAnId) {
    // Type 5 is stored twice, so a search for it must stop at "first" and never reach "second".
    openProject({.fieldLibrary = {
                     {.FieldTypeID = 5, .FieldName = "first", .UOMBasis = "Temperature"},
                     {.FieldTypeID = 6, .FieldName = "other", .UOMBasis = "Pressure"},
                     {.FieldTypeID = 5, .FieldName = "second", .UOMBasis = "Length"},
                     {.FieldTypeID = -7, .FieldName = "negative", .UOMBasis = "Time"},
                 }});
    CFieldLibrarySet library;
    // With -1 the call opens the set without searching, which leaves it on the first stored row.
    ASSERT_TRUE(library.findFieldType(PROJECT_KEY, -1));
    EXPECT_EQ(library.m_FieldName, L"first");

    struct Case {
        std::int32_t id;
        bool found;
        const wchar_t* name;
    };
    // Searches in an order that would expose a stale remembered id.
    const Case cases[] = {{6, true, L"other"}, {5, true, L"first"}, {5, true, L"first"}, {9, false, nullptr},
                          {5, true, L"first"}, {-7, true, L"negative"}, {6, true, L"other"}};
    // The miss on 9 falls between two searches for 5. If the id found before the miss were still
    // trusted, the later call could answer true with the set standing on another row; checking the
    // name and id as well as the answer catches that.
    for (const Case& c : cases) {
        EXPECT_EQ(library.findFieldType(PROJECT_KEY, c.id), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(library.m_FieldName, c.name) << c.id;
            EXPECT_EQ(library.m_FieldTypeID, c.id);
        }
    }
    // -1 on an open set does not move it.
    ASSERT_TRUE(library.findFieldType(PROJECT_KEY, 6));
    EXPECT_TRUE(library.findFieldType(PROJECT_KEY, -1));
    // Still "other", the row of type 6: had the call gone back to the first row, this would be
    // "first".
    EXPECT_EQ(library.m_FieldName, L"other");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(FieldSets, MinusOneIsOnlySearchedForWhenAskedTo) {
    openProject({.fieldLibrary = {{.FieldTypeID = 3, .UOMBasis = "Pressure"}}});
    CFieldLibrarySet library;
    // No row has type -1, yet findFieldType answers true because it takes -1 as a request to open
    // only. seekFieldType takes the same value as an id to look for, and finds none.
    EXPECT_TRUE(library.findFieldType(PROJECT_KEY, -1));
    EXPECT_FALSE(library.seekFieldType(PROJECT_KEY, -1));
    project->insert("TblFieldLibrary", test::cells(test::FieldLibraryRow{.FieldTypeID = -1, .UOMBasis = "Length"}));
    // Closing makes the next seek open the set anew, so the test doesn't depend on an open set
    // seeing a row inserted after it was opened.
    library.closeIfOpen();
    ASSERT_TRUE(library.seekFieldType(PROJECT_KEY, -1));
    // The row of type 3 holds "Pressure", so "Length" proves that the set moved to the inserted
    // row.
    EXPECT_EQ(library.m_UOMBasis, L"Length");
}

TEST_F(FieldSets, ALibraryWithoutRowsAnswersOnlyMinusOne) {
    openProject({});
    CFieldLibrarySet library;
    // Even with no row to stand on, -1 answers true, so a caller must check IsEOF before it uses
    // the fields.
    EXPECT_TRUE(library.findFieldType(PROJECT_KEY, -1));
    EXPECT_TRUE(library.IsEOF());
    // Other ids, 0 and negative ones included, are really searched for, and a miss is answered
    // with false and no message.
    for (std::int32_t id : {0, 1, -2}) EXPECT_FALSE(library.findFieldType(PROJECT_KEY, id)) << id;
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
}  // namespace tavrolin
