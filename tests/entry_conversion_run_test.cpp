// The conversion run on real SQLite projects: what is rewritten, what is left
// alone, what the user is told, and what survives a database error.
#include <gtest/gtest.h>

#include <cmath>

#include "entry/ConversionRun.h"
#include "records/OpenSet.h"
#include "records/UOMDefaultsSet.h"
#include "support/HostFixture.h"
#include "tavrolin/TavrolinEntry.h"
#include "units/Conversion.h"

namespace tavrolin {
namespace {

using test::FieldDataRow;
using test::FieldLibraryRow;
using test::PROJECT_KEY;
using test::UomSetRow;

// The default set for `run()`. The tests pick 5 when they need a different id, and that set names
// a temperature unit and nothing else.
constexpr std::int32_t SET = 4;

// Field types 1..n, and a UOM set 4 that names a unit for the usual types.
const std::vector<FieldLibraryRow> LIBRARY = {
    {.FieldTypeID = 1, .FieldName = "Temperature", .UOMBasis = "Temperature"},
    {.FieldTypeID = 2, .FieldName = "Length", .UOMBasis = "Length"},
    {.FieldTypeID = 3, .FieldName = "Holdup", .UOMBasis = "Amount"},
    {.FieldTypeID = 4, .FieldName = "Flow", .UOMBasis = "Flow Rate"},
    {.FieldTypeID = 5, .FieldName = "Pressure", .UOMBasis = "Pressure"},
    {.FieldTypeID = 6, .FieldName = "Untyped", .UOMBasis = ""},
    {.FieldTypeID = 7, .FieldName = "Nameless", .UOMBasis = std::nullopt},
    {.FieldTypeID = 8, .FieldName = "Viscosity", .UOMBasis = "Viscosity"},
    {.FieldTypeID = 9, .FieldName = "Gauge", .UOMBasis = "GaugePressure"},
    {.FieldTypeID = 10, .FieldName = "Tray spacing", .UOMBasis = "Spacing"},
};
// Tests change the length unit through `sets[1]`, so "Length" has to stay second in this list.
// "Viscosity" is in the library above but has no entry here, which is what the test of a type the
// set lacks relies on. Set 5 repeats "Temperature" with another unit, so a mix-up between sets
// would show in the result.
const std::vector<UomSetRow> UOM_SET = {
    {.UOMSetID = SET, .UOMType = "Temperature", .Unit = "C"},
    {.UOMSetID = SET, .UOMType = "Length", .Unit = "m"},
    {.UOMSetID = SET, .UOMType = "Mass", .Unit = "kg"},
    {.UOMSetID = SET, .UOMType = "Mole", .Unit = "gmole"},
    {.UOMSetID = SET, .UOMType = "Volume", .Unit = "liter"},
    {.UOMSetID = SET, .UOMType = "MassFlowRate", .Unit = "kg/h"},
    {.UOMSetID = SET, .UOMType = "MoleFlowRate", .Unit = "kmole/h"},
    {.UOMSetID = SET, .UOMType = "VolumeFlowRate", .Unit = "Cubic m/h"},
    {.UOMSetID = SET, .UOMType = "Amount", .Unit = "kmole"},
    {.UOMSetID = SET, .UOMType = "Pressure", .Unit = "bar"},
    {.UOMSetID = SET, .UOMType = "GaugePressure", .Unit = "bar(g)"},
    {.UOMSetID = SET, .UOMType = "Spacing", .Unit = "ft"},
    {.UOMSetID = 5, .UOMType = "Temperature", .Unit = "F"},
};

// A row whose number is in `DoubleValue`, with `LongValue` left null. The "kept" string is there
// so that a test can tell whether a rewrite of the value and unit touched other columns.
FieldDataRow dbl(std::int64_t id, std::int64_t type, double value, const char* unit) {
    return {.FieldID = id, .FieldTypeID = type, .DoubleValue = value, .UOM = unit, .StringValue = "kept"};
}
// The integer counterpart: `LongValue` is set and `DoubleValue` stays null, so the result must
// pass through the truncation that `toStoredInteger` is tested for below.
FieldDataRow lng(std::int64_t id, std::int64_t type, std::int64_t value, const char* unit) {
    return {.FieldID = id, .FieldTypeID = type, .LongValue = value, .UOM = unit, .StringValue = "kept"};
}

// Each test calls `open` to build a project, `run` to convert it and `rows` to look at the stored
// result. Messages to the user collect in `messages` over all runs of a test, so the counts
// checked are totals.
class ConversionRun : public test::HostFixture {
protected:
    void open(std::vector<FieldDataRow> rows, std::vector<FieldLibraryRow> library = LIBRARY,
              std::vector<UomSetRow> sets = UOM_SET) {
        openProject({.fieldData = std::move(rows), .fieldLibrary = std::move(library), .uomSets = std::move(sets)});
    }
    // A new entry object is made for each run and destroyed at its end. Whatever one run remembers
    // for the next, such as the UOM set, therefore has to outlive the entry object.
    void run(std::int32_t set = SET, std::uint32_t key = PROJECT_KEY) {
        TavrolinEntry entry;
        entry.tavrolin(key, set);
    }
    std::vector<FieldDataRow> rows() const { return project->fieldData(); }
};

// Each value goes from its stored unit to the internal one and then to the unit of the set. For
// example 212 F becomes 373.15 K and then 100 C, and 10 ft becomes 3.048 m, stored as the integer
// 3. The basis of the stored unit picks the set entry for "Amount" and "Flow Rate", so lb leads to
// "Mass" and kg, while kmole/s leads to "MoleFlowRate" and kmole/h.
TEST_F(ConversionRun, RewritesValueAndUnitThroughInternalUnits) {
    open({dbl(1, 1, 212.0, "F"), lng(2, 2, 10, "ft"), dbl(3, 3, 10.0, "lb"), dbl(4, 4, 36.0, "kg/s"),
          dbl(5, 4, 1.0, "kmole/s"), dbl(6, 4, 1.0, "Cubic m/s"), dbl(7, 3, 2.0, "furlong"),
          dbl(8, 1, 300.0, ""), dbl(9, 1, NO_VALUE, "F"), lng(10, 10, 7, "ft"), lng(11, 10, -7, "ft"),
          {.FieldID = 12, .FieldTypeID = 2, .DoubleValue = 1.0, .LongValue = 99, .UOM = "ft", .StringValue = "kept"}});
    run();
    const std::vector<FieldDataRow> after = rows();
    ASSERT_EQ(after.size(), 12u);
    struct Expected {
        std::optional<double> value;
        std::optional<std::int64_t> integer;
        const char* unit;
    };
    // Entries are matched to the opened rows by position, so a row added above needs its entry at
    // the same place here. An empty `value` skips the check of the double, but an empty `integer`
    // requires the column to be null still.
    const Expected expected[] = {
        {100.0, {}, "C"},                                  // 212 F
        {{}, 3, "m"},                                      // 10 ft, truncated from 3.048
        {0.4535924 * 10.0, {}, "kg"},                      // "Amount" by mass is "Mass"
        {36.0 * 3600.0, {}, "kg/h"},                       // "Flow Rate" by mass
        {3600.0, {}, "kmole/h"},                           // by moles
        {3600.0, {}, "Cubic m/h"},                         // by volume
        {2.0, {}, "kmole"},                                // unknown unit: "Amount" itself, value as internal
        {300.0 - 273.15, {}, "C"},                         // empty unit: already internal
        {NO_VALUE, {}, "C"},                               // the unset marker stays
        {{}, 7, "ft"},                                     // a round trip does not wear integers down
        {{}, -7, "ft"},
        {1.0, 99, "m"},                                    // only the double is converted
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        if (expected[i].value) {
            ASSERT_TRUE(after[i].DoubleValue);
            // Row 12 holds both numbers and is compared with 1 ft = 0.3048 m here. The 1.0 in its
            // table entry is not compared; it just makes the check of the double run.
            if (i == 11) {
                EXPECT_DOUBLE_EQ(*after[i].DoubleValue, 0.3048);
            } else {
                // The tolerance is relative, so it scales with the value: 1e-7 for 100 C, about
                // 1.3e-4 for 129600 kg/h.
                EXPECT_NEAR(*after[i].DoubleValue, *expected[i].value, 1e-9 * std::fabs(*expected[i].value));
            }
        }
        EXPECT_EQ(after[i].LongValue, expected[i].integer);
        EXPECT_EQ(after[i].UOM, std::optional<std::string>(expected[i].unit));
        EXPECT_EQ(after[i].StringValue, std::optional<std::string>("kept"));
    }
    // The unknown unit of row 7 is reported, while the empty unit of row 8 is not, since it is a
    // valid way of saying that the value is internal already.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], L"Could not convert user units to internal units.  Unit String = \"furlong\"");
}

// Each row lacks one thing a conversion needs: a unit, a convertible unit ("Percent" in either
// case), a number, or a field type with a usable basis. Whole rows are compared and no message is
// expected, so skipping them has to be silent and must not write even the unit.
TEST_F(ConversionRun, LeavesIneligibleRowsExactlyAsTheyWere) {
    const std::vector<FieldDataRow> before = {
        {.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 5.0, .UOM = std::nullopt},
        dbl(2, 1, 5.0, "Percent"),
        dbl(3, 1, 5.0, "pERCENT"),
        {.FieldID = 4, .FieldTypeID = 1, .UOM = "F"},
        dbl(5, 42, 5.0, "F"),   // field type not in the library
        dbl(6, 6, 5.0, "F"),    // empty [UOMBasis]
        dbl(7, 7, 5.0, "F"),    // NULL [UOMBasis]
        dbl(8, -1, 5.0, "F"),   // -1 is searched for like any id: none here
    };
    open(before);
    run();
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(messages.messages().empty());
}

// Row 1 has another type on purpose. If row 2 were handled with the library row found for row 1,
// or with none, it would end in C or stay in cm instead of becoming 1 m.
TEST_F(ConversionRun, AFieldTypeOfMinusOneUsesItsOwnLibraryRow) {
    std::vector<FieldLibraryRow> library = LIBRARY;
    library.push_back({.FieldTypeID = -1, .UOMBasis = "Length"});
    open({dbl(1, 1, 32.0, "F"), dbl(2, -1, 100.0, "cm")}, library);
    run();
    const auto after = rows();
    EXPECT_EQ(after[1].UOM, std::optional<std::string>("m"));
    EXPECT_DOUBLE_EQ(*after[1].DoubleValue, 1.0);
}

// With no target unit the run stops halfway, at the internal value: 2 cp is 0.002 and 3 poise is
// 0.3. The unit must be emptied with it, because an empty unit is read as internal by a later run;
// leaving "cp" would make that run scale the value again. The message comes once per row, not once
// per type.
TEST_F(ConversionRun, ATypeTheSetLacksEndsInInternalUnitsWithAnEmptyUnit) {
    open({dbl(1, 8, 2.0, "cp"), dbl(2, 8, 3.0, "poise")});
    run();
    const auto after = rows();
    EXPECT_DOUBLE_EQ(*after[0].DoubleValue, 0.002);
    EXPECT_DOUBLE_EQ(*after[1].DoubleValue, 0.3);
    EXPECT_EQ(after[0].UOM, std::optional<std::string>(""));
    EXPECT_EQ(messages.count(MSG_UNIT_NOT_IN_SET), 2u);
}

// 14.7 psig is about 101353 Pa above ambient. With ambient at 100000 Pa, the "Pressure" row
// becomes 201353 Pa absolute, or 2.0135 bar. In the "GaugePressure" row the ambient part drops out
// again and 1.0135 bar(g) is left. The upper-case "PSIG" has to be recognised as well.
TEST_F(ConversionRun, GaugePressuresUseTheHostsAmbientPressure) {
    open({dbl(1, 5, 14.7, "psig"), dbl(2, 9, 14.7, "PSIG")});
    host.m_atmosphericPressure = 100000.0;
    run();
    const auto after = rows();
    EXPECT_NEAR(*after[0].DoubleValue, 2.0135293231, 1e-12);
    EXPECT_NEAR(*after[1].DoubleValue, 1.0135293231, 1e-12);
    EXPECT_EQ(after[1].UOM, std::optional<std::string>("bar(g)"));
}

// The limit is that of a signed 32-bit integer, 2147483647. The row that does not fit comes first,
// so the other two also show that the run carries on after it: 2000000 ft times 304.8 is 609600000
// mm, and 10 ft is 3048 mm.
TEST_F(ConversionRun, IntegersThatCannotBeStoredLeaveTheRowAndSaySo) {
    std::vector<UomSetRow> sets = UOM_SET;
    sets[1].Unit = "mm";  // 2e6 ft is 6.096e8 mm and fits; 2e9 in is 5.08e10 mm and does not
    open({lng(31, 2, 2000000000, "in"), lng(32, 2, 2000000, "ft"), lng(33, 2, 10, "ft")}, LIBRARY, sets);
    run();
    const auto after = rows();
    EXPECT_EQ(after[0].LongValue, std::optional<std::int64_t>(2000000000));  // 5.08e10 mm does not fit
    // Value and unit must stay together: a new unit beside the old number would change the
    // quantity stored.
    EXPECT_EQ(after[0].UOM, std::optional<std::string>("in"));
    EXPECT_EQ(after[1].LongValue, std::optional<std::int64_t>(609600000));
    EXPECT_EQ(after[2].LongValue, std::optional<std::int64_t>(3048));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find(L"FieldID = 31"), CString::npos) << messages.messages()[0].toUtf8();
}

// 1999999999 mm is 199999999.9 cm, which must be cut to 199999999. The missing 0.1 is just 5e-10
// of the value, so a relative tolerance of 1e-9 would round it up. The small rows guard the other
// side: 7 cm and 30 mm must give 7 and 3 even if the detour through metres leaves them a hair
// short.
TEST_F(ConversionRun, LargeIntegersAreCutTowardZeroNotRoundedUp) {
    std::vector<UomSetRow> sets = UOM_SET;
    sets[1].Unit = "cm";
    open({lng(41, 2, 1999999999, "mm"), lng(42, 2, -1999999999, "mm"), lng(43, 2, 7, "cm"), lng(44, 2, 30, "mm")},
         LIBRARY, sets);
    run();
    const auto after = rows();
    EXPECT_EQ(after[0].LongValue, std::optional<std::int64_t>(199999999));
    EXPECT_EQ(after[1].LongValue, std::optional<std::int64_t>(-199999999));
    EXPECT_EQ(after[2].LongValue, std::optional<std::int64_t>(7));
    EXPECT_EQ(after[3].LongValue, std::optional<std::int64_t>(3));
}

// A result is cut toward zero unless it lies within a few ulps of a whole number, which is taken
// as rounding error from the two conversions. NaN, infinities and values outside the 32-bit range
// are refused.
TEST_F(ConversionRun, StoredIntegersTruncateExceptWhereARoundTripMissedAWholeNumber) {
    struct Case {
        double converted;
        bool fits;
        std::int32_t stored;
    };
    // Just below 7 an ulp is about 8.9e-16. So 6.999999999999999 is one ulp short and becomes 7,
    // while 7 - 1e-12 is over a thousand ulps short and becomes 6. Near 2e8 an ulp is about 3e-8,
    // which puts 199999999.9 millions of ulps from the next whole number. The lowest integer is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {3.048, true, 3},          {6.999999999999999, true, 7}, {-6.999999999999999, true, -7},
        {2.9999, true, 2},         {-2.5, true, -2},              {0.0, true, 0},
        {2147483647.0, true, 2147483647}, {2147483648.0, false, 0}, {-2147483648.0, true, -2147483647 - 1},
        {-2147483649.0, false, 0}, {NAN, false, 0},              {INFINITY, false, 0},
        // Far from a whole number in ulps, however close relatively: cut.
        {199999999.9, true, 199999999}, {-199999999.9, true, -199999999}, {7.0 - 1e-12, true, 6},
        {std::nextafter(7.0, 0.0), true, 7}, {std::nextafter(2147483647.0, 0.0), true, 2147483647},
    };
    for (const Case& c : cases) {
        // No case expects 12345, so a call that reports success without storing anything fails the
        // check below.
        std::int32_t stored = 12345;
        EXPECT_EQ(toStoredInteger(c.converted, stored), c.fits) << c.converted;
        // After a refusal the output is left unchecked, so callers should go by the return value
        // alone.
        if (c.fits) {
            EXPECT_EQ(stored, c.stored) << c.converted;
        }
    }
}

// Names are matched without regard to case but otherwise in full: "flow rate" is refined,
// "FlowRate" without the space is not. A basis other than mass, mole or volume leaves the type as
// it is, which is how an amount in an unknown unit ends up at the set's own "Amount" entry.
TEST_F(ConversionRun, RefinesAmountsAndFlowsByTheBasisOfTheStoredUnit) {
    struct Case {
        const wchar_t* type;
        UnitBasis basis;
        const wchar_t* looked;
    };
    const Case cases[] = {
        {L"Amount", BASIS_MASS, L"Mass"},          {L"AMTANDPCT", BASIS_MOLE, L"Mole"},
        {L"amount", BASIS_VOLUME, L"Volume"},      {L"Amount", BASIS_NONE, L"Amount"},
        {L"Amount", BASIS_PER_MASS, L"Amount"},    {L"Flow Rate", BASIS_MASS, L"MassFlowRate"},
        {L"flow rate", BASIS_MOLE, L"MoleFlowRate"}, {L"Flow Rate", BASIS_VOLUME, L"VolumeFlowRate"},
        {L"FlowRate", BASIS_MASS, L"FlowRate"},    {L"Temperature", BASIS_MASS, L"Temperature"},
    };
    for (const Case& c : cases) EXPECT_EQ(refineUomType(c.type, c.basis), c.looked) << CString(c.type).toUtf8();
}

TEST_F(ConversionRun, AnEmptyProjectReadsNoOtherTable) {
    open({});
    // With both tables gone, a query on either would fail, so a run that finishes quietly shows
    // that they are not opened before there is a row to convert.
    project->exec("DROP TABLE TblFieldLibrary; DROP TABLE TblUOMSetDetail;");
    run();
    EXPECT_TRUE(messages.messages().empty());
    run(SET, 99);  // an unknown key: nothing at all
    EXPECT_TRUE(messages.messages().empty());
}

// The set is kept from one run to the next by its id, and one set at a time. A change to the table
// is therefore not noticed until a run with another id has come between.
TEST_F(ConversionRun, ASetIsReadOnceForRunsWithTheSameId) {
    open({dbl(1, 1, 212.0, "F")});
    run();
    // The statement has no condition on the set id, so set 5 changes to K too.
    project->exec("UPDATE TblUOMSetDetail SET Unit = 'K' WHERE UOMType = 'Temperature'");
    project->exec("UPDATE TblFieldData SET DoubleValue = 212, UOM = 'F'");
    run();
    EXPECT_EQ(rows()[0].UOM, std::optional<std::string>("C"));
    // This run displaces set 4 from memory, so the next one has to read it again. A copy of set 4
    // still held from the start would turn the row back to C.
    run(5);
    run();
    EXPECT_EQ(rows()[0].UOM, std::optional<std::string>("K"));
}

TEST_F(ConversionRun, ADatabaseErrorEndsTheRunAfterClosingItsSetsAndKeepsEarlierRows) {
    open({dbl(1, 1, 212.0, "F"), dbl(2, 1, 32.0, "F"), dbl(3, 1, 0.0, "F"), dbl(4, 1, 50.0, "F")});
    // SQLite keeps text that is not a number as text even in a numeric column, so the failure
    // comes when the run reads row 3, after rows 1 and 2 have been rewritten and before row 4 is
    // reached.
    project->exec("UPDATE TblFieldData SET DoubleValue = 'hot' WHERE FieldID = 3");
    try {
        run();
        ADD_FAILURE() << "the run did not throw";
    } catch (const CDaoException& e) {
        ASSERT_TRUE(e.m_pErrorInfo);
        EXPECT_EQ(e.m_pErrorInfo->m_lErrorCode, DAO_ERR_DATA_MISMATCH);
    }
    // The run closed its sets before the error left it, and what it wrote
    // before the error is committed: another process can write at once.
    EXPECT_EQ(database->OpenRecordsetCount(), 0u);
    // Writes may be held back for a while, so closing the sets is not enough: none may be left
    // waiting when the exception reaches the caller.
    EXPECT_EQ(database->PendingWriteCount(), 0u);
    test::RawConnection other(project->path(), 0);
    // BEGIN IMMEDIATE asks for SQLite's write lock at once, where a plain BEGIN would put it off.
    // A lock left behind by the run shows up here as a nonzero result.
    EXPECT_EQ(other.exec("BEGIN IMMEDIATE; COMMIT;"), 0);
    const auto rowsNow = other.query("SELECT UOM FROM TblFieldData ORDER BY rowid");
    ASSERT_EQ(rowsNow.size(), 4u);
    EXPECT_EQ(rowsNow[0][0], test::SqlValue("C"));
    EXPECT_EQ(rowsNow[1][0], test::SqlValue("C"));
    EXPECT_EQ(rowsNow[3][0], test::SqlValue("F"));
}

TEST_F(ConversionRun, AnUpdateThatFailsEndsTheRunAndKeepsEarlierRows) {
    open({dbl(1, 1, 212.0, "F"), dbl(2, 1, 32.0, "F"), dbl(3, 1, 0.0, "F"), dbl(4, 1, 50.0, "F")});
    // RAISE(ROLLBACK) makes SQLite undo the whole open transaction, not just the failing
    // statement. This is the hard case for keeping earlier rows: rows 1 and 2 must come out
    // converted even though the failure at row 3 discards anything not yet committed.
    project->exec("CREATE TRIGGER refuse BEFORE UPDATE ON TblFieldData WHEN old.FieldID = 3"
                  " BEGIN SELECT RAISE(ROLLBACK, 'field 3 is locked'); END;");
    EXPECT_THROW(run(), CDaoException);
    EXPECT_EQ(database->OpenRecordsetCount(), 0u);
    const auto after = rows();
    EXPECT_EQ(after[0].UOM, std::optional<std::string>("C"));
    EXPECT_EQ(after[1].UOM, std::optional<std::string>("C"));
    EXPECT_EQ(after[2].UOM, std::optional<std::string>("F"));
    EXPECT_EQ(after[3].UOM, std::optional<std::string>("F"));
}

TEST_F(ConversionRun, ARunSeesWhatTriggersWroteToRowsAndFieldTypesItHasNotReachedYet) {
    // Each row's update sets the next row to 32 F, and the first also
    // empties the type of row 5, as a run row by row would find them.
    open({dbl(1, 1, 212.0, "F"), dbl(2, 1, 212.0, "F"), dbl(3, 1, 212.0, "F"), lng(4, 2, 10, "ft"),
          lng(5, 10, 10, "ft")});
    // The update of row 1 changes row 2, and that of row 2 changes row 3, each before the run gets
    // there. Any reading ahead or grouping of writes has to give the same result as handling one
    // row at a time.
    project->exec("CREATE TRIGGER next_row AFTER UPDATE ON TblFieldData WHEN new.FieldID < 3 BEGIN "
                  "UPDATE TblFieldData SET DoubleValue = 32 WHERE FieldID = new.FieldID + 1; END; "
                  "CREATE TRIGGER untyped AFTER UPDATE ON TblFieldData WHEN new.FieldID = 1 BEGIN "
                  "UPDATE TblFieldLibrary SET UOMBasis = '' WHERE FieldTypeID = 10; END;");
    run();
    const auto after = rows();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_NEAR(*after[0].DoubleValue, 100.0, 1e-9);
    // 32 F gives 0 C. A value of 100 here would mean that the run used the 212 it had read before
    // the trigger changed the row.
    EXPECT_NEAR(*after[1].DoubleValue, 0.0, 1e-9);
    EXPECT_NEAR(*after[2].DoubleValue, 0.0, 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i].UOM, std::optional<std::string>("C")) << i;
    EXPECT_EQ(after[3].LongValue, 3);
    EXPECT_EQ(after[3].UOM, std::optional<std::string>("m"));
    EXPECT_EQ(after[4].LongValue, 10);
    EXPECT_EQ(after[4].UOM, std::optional<std::string>("ft"));
}

// 1e308 m is about 3.28e308 ft, above the largest double of about 1.8e308, so the result would be
// infinite. The row must keep its old value and unit, and the message must name the field so that
// the user can find it.
TEST_F(ConversionRun, ANumberThatWouldOverflowLeavesTheRowAndSaysSo) {
    const std::vector<FieldDataRow> before = {dbl(41, 10, 1e308, "m")};
    open(before);
    run();
    EXPECT_EQ(rows(), before);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].find(MSG_VALUE_OUT_OF_RANGE), 0u);
    EXPECT_NE(messages.messages()[0].find(L"FieldID = 41"), CString::npos);
}

// An entry object remembers the resource handle it found and puts it back when destroyed, so
// nested objects have to end in reverse order of creation. Copies and assignments must not disturb
// the handle in use.
TEST_F(ConversionRun, EntryObjectsSwapTheResourceHandleForTheirLifetime) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // Just the address of this variable matters: it stands for a handle that differs from the
    // library's.
    int hostResources = 0;
    state->m_hCurrentResourceHandle = &hostResources;
    {
        TavrolinEntry outer;
        EXPECT_EQ(outer.m_hPrevResource, &hostResources);
        EXPECT_EQ(state->m_hCurrentResourceHandle, outer.m_hLibrary);
        TavrolinEntry copy(outer);
        EXPECT_EQ(state->m_hCurrentResourceHandle, outer.m_hLibrary);
        {
            TavrolinEntry inner;
            EXPECT_EQ(inner.m_hPrevResource, outer.m_hLibrary);
            TavrolinEntry assigned;
            assigned = outer;
            // Assignment takes over the saved handle as well, so `assigned` now holds the host's
            // handle instead of the library's that it found. The library's handle is current again
            // after this block because `inner` is destroyed after `assigned`.
            EXPECT_EQ(assigned.m_hPrevResource, &hostResources);
        }
        // Destroyed in reverse order: `inner` went last and put back its own.
        EXPECT_EQ(state->m_hCurrentResourceHandle, outer.m_hLibrary);
    }
    EXPECT_EQ(state->m_hCurrentResourceHandle, &hostResources);
    // The module state outlives this test but `hostResources` does not, so the pointer is cleared
    // before it would dangle.
    state->m_hCurrentResourceHandle = nullptr;
}

}  // namespace
}  // namespace tavrolin
