// UOM sets: loading a set by id, the one-slot cache, lookups and the pair
// array that holds the loaded rows.
#include <gtest/gtest.h>

#include "records/OpenSet.h"
#include "records/UOMDefaultsSet.h"
#include "support/HostFixture.h"

namespace tavrolin {
namespace {

using test::UomSetRow;

std::vector<UomSetRow> rowsOfSet(std::int64_t id, int n) {
    std::vector<UomSetRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({.UOMSetID = id, .UOMType = "Type" + std::to_string(i), .Unit = "unit" + std::to_string(i)});
    return rows;
}

class UomSets : public test::HostFixture {};

TEST_F(UomSets, LookupIgnoresCaseKeepsTheStoredUnitAndTheFirstRowWins) {
    openProject({.uomSets = {{.UOMSetID = 1, .UOMType = "Mass", .Unit = "kg"},
                             {.UOMSetID = 2, .UOMType = "Mass", .Unit = "lb"},
                             {.UOMSetID = 1, .UOMType = "MASS", .Unit = "g"},
                             {.UOMSetID = 1, .UOMType = "Temperature", .Unit = "C"},
                             {.UOMSetID = 1, .UOMType = "it's; DROP TABLE x; --", .Unit = "kcal/Kg"}}});
    CUOMDefaultsSet* set = getUOMSet(1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_pairs.count(), 4);
    EXPECT_EQ(set->lookupUnit(L"mASS"), L"kg");
    EXPECT_EQ(set->lookupUnit(L"temperature"), L"C");
    EXPECT_EQ(set->lookupUnit(L"IT'S; drop table x; --"), L"kcal/Kg");
    EXPECT_TRUE(messages.messages().empty());

    EXPECT_EQ(set->lookupUnit(L"Pressure"), L"");
    EXPECT_EQ(set->lookupUnit(L"Mass "), L"");
    EXPECT_EQ(messages.count(MSG_UNIT_NOT_IN_SET), 2u);
}

TEST_F(UomSets, TheCacheHoldsOneSetAndReloadsOnlyForAnotherId) {
    openProject({.uomSets = {{.UOMSetID = 1, .UOMType = "Mass", .Unit = "kg"},
                             {.UOMSetID = 2, .UOMType = "Mass", .Unit = "lb"}}});
    CUOMDefaultsSet* a = getUOMSet(1);
    project->exec("UPDATE TblUOMSetDetail SET Unit = 'g' WHERE UOMSetID = 1");
    // Same id: the same object, nothing read again.
    EXPECT_EQ(getUOMSet(1), a);
    EXPECT_EQ(a->lookupUnit(L"Mass"), L"kg");
    EXPECT_EQ(getUOMSet(2)->lookupUnit(L"Mass"), L"lb");
    // A, B, A: the second request for A loads it anew.
    EXPECT_EQ(getUOMSet(1)->lookupUnit(L"Mass"), L"g");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(UomSets, AFailedLoadIsCachedWithoutPairs) {
    openProject({.uomSets = rowsOfSet(1, 3)});
    host.m_pCurrentDatabase = nullptr;
    CUOMDefaultsSet* set = getUOMSet(1);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(set->m_pairs.count(), 0);
    host.m_pCurrentDatabase = database.get();
    EXPECT_EQ(getUOMSet(1), set);
    EXPECT_EQ(set->lookupUnit(L"Type0"), L"");
    EXPECT_EQ(messages.count(MSG_UNIT_NOT_IN_SET), 1u);

    // A current database that is not open is told once, at the load.
    CDaoDatabase closed;
    host.m_pCurrentDatabase = &closed;
    getUOMSet(2);
    getUOMSet(2);
    EXPECT_EQ(messages.count(MSG_DATABASE_NOT_OPEN), 1u);
}

TEST_F(UomSets, AMissingTableIsReportedOnceAndEmptySetsAnswerNothing) {
    openProject({.uomSets = rowsOfSet(1, 2)});
    // No rows for the id: nothing is shown while loading, every lookup says so.
    CUOMDefaultsSet* empty = getUOMSet(9);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(empty->lookupUnit(L"Type0"), L"");
    EXPECT_EQ(empty->lookupUnit(L"Type1"), L"");
    EXPECT_EQ(messages.count(MSG_UNIT_NOT_IN_SET), 2u);

    messages.clear();
    project->exec("DROP TABLE TblUOMSetDetail");
    CUOMDefaultsSet* broken = getUOMSet(1);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find(L"TblUOMSetDetail"), CString::npos) << messages.messages()[0].toUtf8();
    EXPECT_FALSE(broken->IsOpen());
    EXPECT_EQ(broken->m_pairs.count(), 0);
    EXPECT_EQ(getUOMSet(1), broken);
    EXPECT_EQ(messages.messages().size(), 1u);
}

TEST_F(UomSets, PairsGrowInBlocksOfTen) {
    struct Case {
        int rows;
        std::int32_t capacity;
    };
    for (const Case c : {Case{0, 0}, Case{1, 10}, Case{10, 10}, Case{11, 20}, Case{25, 30}}) {
        openProject({.uomSets = rowsOfSet(c.rows + 100, c.rows)});
        const CUOMDefaultsSet* set = getUOMSet(c.rows + 100);
        EXPECT_EQ(set->m_pairs.count(), c.rows);
        EXPECT_EQ(set->m_pairs.capacity(), c.capacity) << c.rows;
        EXPECT_EQ(set->m_pairs.hasBlock(), c.rows > 0);
        // Loaded in stored order.
        for (int i = 0; i < c.rows; ++i) EXPECT_EQ(set->m_pairs[i].unit, L"unit" + std::to_wstring(i));
    }
    const CUOMDefaultsSet* set = getUOMSet(125);
    EXPECT_EQ(set->m_pairs[25].unit, L"");
    EXPECT_EQ(set->m_pairs[-1].unit, L"");
    EXPECT_EQ(messages.count(MSG_ARRAY_OUT_OF_BOUNDS), 2u);
}

TEST_F(UomSets, ALoadedSetHoldsNoLockAndOutlivesItsDatabase) {
    openProject({.uomSets = rowsOfSet(1, 12)});
    CUOMDefaultsSet* set = getUOMSet(1);
    EXPECT_FALSE(set->IsOpen());
    // Another process can write at once: no read is left pending.
    test::RawConnection other(project->path(), 0);
    EXPECT_EQ(other.exec("BEGIN IMMEDIATE; DELETE FROM TblUOMSetDetail; COMMIT;"), 0);

    // The host closes and destroys the database; the cached set must neither
    // keep it nor touch it when it is replaced.
    host.m_pCurrentDatabase = nullptr;
    host.m_projectDatabases.clear();
    host.m_projectKeys.clear();
    database.reset();
    EXPECT_EQ(set->lookupUnit(L"type11"), L"unit11");
    getUOMSet(2);
    releaseUOMSetCache();
}

}  // namespace
}  // namespace tavrolin
