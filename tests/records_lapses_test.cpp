// Small lapses of the record sets and the run, each pinned by the case that
// showed it: a NaN result, a UOM set whose load fails part-way, and the UOM
// set's filter on a database it cannot open on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entry/ConversionRun.h"
#include "records/OpenSet.h"
#include "records/UOMDefaultsSet.h"
#include "support/HostFixture.h"

namespace tavrolin {
namespace {

using test::PROJECT_KEY;

class Lapses : public test::HostFixture {};

TEST_F(Lapses, ANanResultIsToldAsNotANumberAndLeavesTheRow) {
    openProject({.fieldData = {{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 14.7, .UOM = "psig"},
                               {.FieldID = 2, .FieldTypeID = 1, .LongValue = 3, .UOM = "psig"}},
                 .fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Pressure"}},
                 .uomSets = {{1, "Pressure", "bar"}}});
    host.m_atmosphericPressure = std::numeric_limits<double>::quiet_NaN();
    runConversion(PROJECT_KEY, 1);
    EXPECT_EQ(messages.count(MSG_VALUE_OUT_OF_RANGE), 0u);
    std::size_t told = 0;
    for (const CString& message : messages.messages()) told += message.find(MSG_VALUE_NOT_A_NUMBER) == 0;
    EXPECT_EQ(told, 2u);
    const auto rows = project->fieldData();
    EXPECT_EQ(rows[0].DoubleValue, 14.7);
    EXPECT_EQ(rows[0].UOM, "psig");
    EXPECT_EQ(rows[1].LongValue, 3);
    EXPECT_EQ(rows[1].UOM, "psig");
}

TEST_F(Lapses, AUomSetWhoseLoadFailsPartWayIsClosedAndOffItsDatabase) {
    openProject({.uomSets = {{1, "Mass", "kg"}, {1, "Length", "m"}}});
    // A unit stored as a blob cannot be read into the set's text binding.
    project->exec("UPDATE TblUOMSetDetail SET Unit = x'00ff' WHERE UOMType = 'Length'");
    EXPECT_THROW(getUOMSet(1), CDaoException);
    // Cached with the pair read before the failure, closed.
    CUOMDefaultsSet* set = getUOMSet(1);
    EXPECT_FALSE(set->IsOpen());
    EXPECT_EQ(set->m_pDatabase, nullptr);
    EXPECT_EQ(set->m_pairs.count(), 1);
    EXPECT_EQ(database->OpenRecordsetCount(), 0u);
}

TEST_F(Lapses, TheUomSetsFilterIsSetOnlyForADatabaseItOpensOn) {
    openProject({.uomSets = {{3, "Mass", "kg"}}});
    CDaoDatabase closed;
    for (CDaoDatabase* current : {static_cast<CDaoDatabase*>(nullptr), &closed}) {
        host.m_pCurrentDatabase = current;
        CUOMDefaultsSet set(3, nullptr);
        EXPECT_EQ(set.openOnCurrentDatabase(), 0);
        EXPECT_TRUE(set.m_strFilter.IsEmpty());
    }
    host.m_pCurrentDatabase = database.get();
    CUOMDefaultsSet set(3, nullptr);
    EXPECT_EQ(set.openOnCurrentDatabase(), 1);
    EXPECT_EQ(set.m_strFilter, L"UOMSetID = 3");
}

}  // namespace
}  // namespace tavrolin
