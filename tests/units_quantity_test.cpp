// The quantity of each catalogue row: names, which units convert into which,
// and the near names offered for a misspelt unit.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "units/ForeignUnitNames.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

// Looks a name up and records a non-fatal failure when the catalogue lacks it. The negative index
// still comes back, so a caller must check it before indexing the catalogue.
std::int32_t rowOf(const wchar_t* name) {
    const std::int32_t i = findUnitIndex(name);
    EXPECT_GE(i, 0) << CString(name).toUtf8();
    return i;
}

// Takes each enumerator through quantityName and back through quantityByName, first as written,
// then in lower case.
TEST(Quantity, EveryNameReadsBackWithoutRegardToCase) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) {
        const auto q = static_cast<Quantity>(i);
        const std::string_view name = quantityName(q);
        // A name used twice would also break the way back, since quantityByName returns the first
        // match.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(quantityByName(name), q);
        std::string lower(name);
        // std::tolower is undefined for negative char values, hence the step through unsigned
        // char.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(quantityByName(lower), q) << lower;
    }
    // The length must match exactly and nothing is trimmed, so a missing letter, a space at either
    // end or a trailing newline each gives nullopt.
    for (const char* bad : {"", "Pressur", "Pressure ", " Pressure", "Pressure\n"}) EXPECT_EQ(quantityByName(bad), std::nullopt) << bad;
}

TEST(Quantity, RowsOfKnownUnitsCarryTheirQuantity) {
    struct Case {
        const wchar_t* unit;
        Quantity quantity;
    };
    const Case cases[] = {
        {L"C", Quantity::Temperature},        {L"F/min", Quantity::TemperatureChangeRate},
        {L"psig", Quantity::Pressure},        {L"kPa(g)", Quantity::Pressure},
        {L"kg/h", Quantity::MassFlowRate},    {L"kmole/h", Quantity::MoleFlowRate},
        {L"gal/min", Quantity::VolumeFlowRate}, {L"SCMH", Quantity::StandardGasFlow},
        {L"percent", Quantity::Percent},      {L"kg/kg", Quantity::MassRatio},
        {L"lb/ft-h", Quantity::Viscosity},    {L"m/kg", Quantity::LengthPerMass},
        {L"1/ft", Quantity::ReciprocalLength}, {L"USD", Quantity::Currency},
        {L"yen/kg", Quantity::CurrencyPerMass}, {L"euro/gal", Quantity::CurrencyPerVolume},
        {L"BRL/kwh", Quantity::CurrencyPerEnergy}, {L"GBP/week", Quantity::CurrencyPerTime},
    };
    for (const Case& c : cases) {
        // rowOf does not stop the test on an unknown name, so the check below keeps a negative
        // index away from the catalogue array.
        const std::int32_t i = rowOf(c.unit);
        if (i >= 0) {
            EXPECT_EQ(UnitCatalogue[i].quantity, c.quantity) << CString(c.unit).toUtf8();
        }
    }
}

// Within a quantity every row converts into every other, so its rows must
// share one reference unit: where the quantity has a row of factor 1 and
// offset 0, that row is the only such row of its quantity (repeats aside).
TEST(Quantity, EachQuantityHasAtMostOneReferenceName) {
    // One set per quantity, indexed by the enumerator's value. A set folds rows that repeat a name
    // into one entry.
    std::vector<std::set<std::wstring>> references(QUANTITY_COUNT);
    // Factor 1 and offset 0 make the linear step factor * value + offset an identity. The exact
    // comparison is meant: a row that is merely close to 1 is a scaled unit, not a reference.
    for (const UnitDef& row : UnitCatalogue)
        if (row.factor == 1 && row.offset == 0) references[static_cast<std::size_t>(row.quantity)].insert(row.name);
    for (std::size_t q = 0; q < QUANTITY_COUNT; ++q) {
        std::set<std::wstring> names = references[q];
        // Named aliases of one reference, as the catalogue lists them.
        for (const wchar_t* alias : {L"g/liter", L"gmole/Liter", L"watt", L"Bed Volume/s"}) names.erase(alias);
        // Relies on the enum's order: Currency and the enumerators after it are skipped, so a
        // quantity added behind them would not be checked here.
        if (static_cast<Quantity>(q) >= Quantity::Currency) continue;  // one per currency code
        // Zero is accepted as well, for a quantity without an identity row.
        EXPECT_LE(names.size(), 1u) << quantityName(static_cast<Quantity>(q));
    }
}

// Covers both ways to be compatible: equal quantities, and different quantities of one shared
// family. kg and lbmole differ in quantity but both belong to Family::Amount, so they pass. C and
// C/h both fall under Family::Own, which must not count as a match, so they fail.
TEST(UnitsCompatible, SameQuantityOrJoinedByTheBasisStep) {
    struct Case {
        const wchar_t* from;
        const wchar_t* to;
        bool compatible;
    };
    const Case cases[] = {
        {L"bar", L"psig", true},         {L"C", L"F", true},            {L"USD", L"yen", true},
        {L"kg", L"lbmole", true},        {L"kg", L"gal", true},         {L"kg/h", L"kmole/h", true},
        {L"kg/h", L"Cubic m/h", true},   {L"scfm", L"kmole/h", true},   {L"kg/Cubic m", L"kmole/Cubic m", true},
        {L"J/kg", L"J/kmole", true},     {L"BTU/lb-R", L"J/kmole-K", true}, {L"USD/kg", L"euro/gal", true},
        {L"kg/sqm-s", L"Cubic m/sqm-s", true},
        {L"bar", L"kg", false},          {L"m/s", L"kg/h", false},      {L"kg", L"kg/h", false},
        {L"J", L"J/kg", false},          {L"USD", L"USD/kg", false},    {L"USD/kg", L"USD/J", false},
        {L"1/m", L"m", false},           {L"kg/kg", L"kg", false},      {L"C", L"C/h", false},
        {L"percent", L"bed volume", false},
    };
    for (const Case& c : cases) {
        // An unknown name would also make unitsCompatible answer false, so in the rows that expect
        // false only the check inside rowOf exposes a misspelt case.
        EXPECT_EQ(unitsCompatible(rowOf(c.from), rowOf(c.to)), c.compatible)
            << CString(c.from).toUtf8() << " -> " << CString(c.to).toUtf8();
        // unitsCompatible tests for Family::Own on its first argument only, so the swapped call
        // shows that the answer does not depend on the order.
        EXPECT_EQ(unitsCompatible(rowOf(c.to), rowOf(c.from)), c.compatible) << "reversed";
    }
    // The two edges just outside the catalogue, -1 and UNIT_COUNT, are tried once as the source
    // row and once as the target row.
    EXPECT_FALSE(unitsCompatible(-1, rowOf(L"kg")));
    EXPECT_FALSE(unitsCompatible(rowOf(L"kg"), static_cast<std::int32_t>(UNIT_COUNT)));
}

TEST(SuggestUnits, OffersTheNearNamesFirst) {
    struct Case {
        const wchar_t* typed;
        const char* first;
    };
    const Case cases[] = {
        {L"kgg/h", "kg/h"}, {L"KG/HR", "kg/h"}, {L"\u00b0F", "F"}, {L"psigg", "psig"},
        {L"bar(q)", "bar(g)"}, {L"Cubic  m", "Cubic m"}, {L"euros", "euro"},
        // Two neighbouring letters swapped count as one slip.
        {L"bra", "bar"}, {L"kg/hr", "kg/h"}, {L"pisg", "psig"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = suggestUnits(c.typed, 5);
        ASSERT_FALSE(got.empty()) << CString(c.typed).toUtf8();
        EXPECT_EQ(got.front(), c.first) << CString(c.typed).toUtf8();
        EXPECT_LE(got.size(), 5u);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a name offered twice";
    }
    EXPECT_TRUE(suggestUnits(L"", 5).empty());
    EXPECT_TRUE(suggestUnits(L"kgg/h", 0).empty());
    EXPECT_TRUE(suggestUnits(L"zzzzzzzzzzzzqqq", 5).empty());
    // Longer than any unit column holds: near nothing, and not compared
    // (a name of megabytes is answered as fast as a short one).
    EXPECT_TRUE(suggestUnits(CString(std::wstring(10000000, L'm')), 5).empty());
    EXPECT_TRUE(suggestUnits(CString(L"kg/h" + std::wstring(300, L' ')), 5).empty());
    // A name the catalogue holds (in any case) needs no suggestion of itself.
    for (const std::string& s : suggestUnits(L"KG", 10)) EXPECT_NE(s, "kg");
}

TEST(SuggestUnits, OtherToolsSpellingsPointToOurNames) {
    struct Case {
        const wchar_t* typed;
        const char* first;
    };
    // Many of these are reachable only through the table of foreign spellings. "degF" has 4
    // letters and so allows two edits, but "F" is three deletions away; the table puts it in at
    // rank 0, ahead of names that merely look alike.
    const Case cases[] = {
        {L"degF", "F"},          {L"degC", "C"},          {L"DEGC", "C"},     {L"degR", "R"},
        {L"degK", "K"},          {L"\u2109", "F"},        {L"lbm", "lb"},     {L"lbm/h", "lb/h"},
        {L"m3/h", "Cubic m/h"},  {L"kg/m3", "kg/Cubic m"}, {L"barg", "bar(g)"}, {L"mmHg", "mm-Hg"},
        {L"kmol/h", "kmole/h"},  {L"Pa.s", "N-s/sqm"},    {L"EUR", "euro"},   {L"%", "percent"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = suggestUnits(c.typed, 3);
        ASSERT_FALSE(got.empty()) << CString(c.typed).toUtf8();
        EXPECT_EQ(got.front(), c.first) << CString(c.typed).toUtf8();
        // "lb" answers "lbm" twice over, from the table and at one edit's distance, so the scan
        // has to skip the row that the table already gave.
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a name offered twice";
    }
    EXPECT_TRUE(suggestUnits(L"degF", 0).empty());
}

// Each spelling stays a suggestion: no catalogue name matches it, its own
// name is a catalogue row, and it is listed once.
TEST(SuggestUnits, OtherToolsSpellingsAreNeverUnitsThemselves) {
    std::set<std::wstring> seen;
    for (std::size_t i = 0; i < foreignUnitNameCount(); ++i) {
        const ForeignUnitName& f = foreignUnitName(i);
        const std::string typed = CString(std::wstring(f.foreign)).toUtf8();
        EXPECT_LT(findUnitIndex(f.foreign), 0) << typed;
        EXPECT_EQ(getUnitBasis(f.foreign), BASIS_NONE) << typed;
        // suggestUnits drops a table answer that findUnitIndex cannot resolve, without any
        // message, so a mistyped catalogue name in the table would show up only here.
        EXPECT_GE(findUnitIndex(f.ours), 0) << typed;
        CString folded{std::wstring(f.foreign)};
        folded.MakeUpper();
        // Folded first because catalogueNameFor ignores case and stops at the first match: a
        // second entry differing only in case could never be reached.
        EXPECT_TRUE(seen.insert(folded).second) << typed << " listed twice";
    }
    // "F" is the catalogue's own name, which the table gives as an answer but does not list as a
    // foreign spelling.
    EXPECT_FALSE(catalogueNameFor(L"F").has_value());
}

}  // namespace
}  // namespace tavrolin
