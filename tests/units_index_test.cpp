// The name index against its definition: a name finds the first catalogue
// row whose upper-cased name equals the upper-cased name asked for, and the
// facts of a name hold in every letter case.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "units/Conversion.h"
#include "units/UnitCatalogue.h"
#include "units/UnitNameKey.h"

namespace tavrolin {
namespace {

// The index by its definition: a walk of the whole catalogue.
std::int32_t firstRowNamed(std::wstring_view name) {
    CString asked(name);
    asked.MakeUpper();
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        CString key(UnitCatalogue[i].name);
        if (key.MakeUpper() == asked) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::wstring randomCase(std::wstring name, std::mt19937& rng) {
    for (wchar_t& c : name) {
        if (rng() & 1) continue;
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return name;
}

std::uint32_t hashOf(std::wstring_view name) {
    UnitNameKey key;
    makeUnitNameKey(name, key);
    return key.hash;
}

TEST(UnitIndex, EveryNameInRandomCaseFindsTheRowItsDefinitionGives) {
    std::mt19937 rng(20261222);
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        for (int round = 0; round < 8; ++round) {
            const std::wstring asked = randomCase(UnitCatalogue[i].name, rng);
            SCOPED_TRACE(CString(asked).toUtf8());
            const std::int32_t expected = firstRowNamed(asked);
            ASSERT_GE(expected, 0);
            EXPECT_LE(expected, static_cast<std::int32_t>(i));
            EXPECT_EQ(findUnitIndex(asked), expected);
            EXPECT_EQ(findUnit(asked).index, expected);
            EXPECT_EQ(getUnitBasis(asked), UnitCatalogue[expected].basis);
        }
    }
}

// Names built to share the low 16 bits of a catalogue name's hash and its
// length, so they land on the name's slot in any table of up to 65,536
// slots: only the whole key may decide.
TEST(UnitIndex, NamesThatCollideInTheHashAreNotFound) {
    const wchar_t* targets[] = {L"kg", L"psig", L"1/ft", L"Cubic m", L"BRL/year", L"Bed Volume/h", L"F"};
    for (const wchar_t* target : targets) {
        SCOPED_TRACE(CString(target).toUtf8());
        const std::wstring name = target;
        const std::uint32_t want = hashOf(name) & 0xFFFF;
        int collisions = 0;
        // Every name of the same length that differs in its last three
        // characters (or fewer, for a short name), drawn from printable ASCII.
        const std::size_t tail = name.size() < 3 ? name.size() : 3;
        const std::size_t variants = tail == 1 ? 95 : tail == 2 ? 95 * 95 : 95 * 95 * 95;
        for (std::size_t v = 0; v < variants; ++v) {
            std::wstring other = name;
            std::size_t x = v;
            for (std::size_t k = 0; k < tail; ++k, x /= 95) other[name.size() - 1 - k] = static_cast<wchar_t>(L' ' + x % 95);
            if ((hashOf(other) & 0xFFFF) != want) continue;
            ++collisions;
            EXPECT_EQ(findUnitIndex(other), firstRowNamed(other)) << CString(other).toUtf8();
        }
        if (tail == 3) {
            EXPECT_GT(collisions, 0);
        }
        EXPECT_EQ(findUnitIndex(name), firstRowNamed(name));
    }
}

// Names with exactly the hash of a catalogue name and its length. Each step
// of the hash can be run backwards: with the first character changed, the
// last two characters that bring the hash back to the catalogue name's are
// solved for.
TEST(UnitIndex, NamesWithTheVeryHashOfACatalogueNameAreNotFound) {
    std::uint64_t inverse = UNIT_HASH_MULTIPLIER;  // Newton's iteration for the inverse mod 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2u - UNIT_HASH_MULTIPLIER * inverse;
    ASSERT_EQ(UNIT_HASH_MULTIPLIER * inverse, 1u);
    // The state after the words of `name` (even length), before finishing.
    const auto state = [](const std::wstring& name, std::size_t words) {
        std::uint64_t h = unitHashSeed(name.size());
        for (std::size_t j = 0; j < words; ++j)
            h = unitHashStep(h, unitHashWord(foldUnitChar(name[2 * j]), foldUnitChar(name[2 * j + 1])));
        return h;
    };
    int built = 0;
    for (const wchar_t* target : {L"kg/h", L"psig", L"1/ft", L"Cubic ft", L"BRL/year", L"bar(g)"}) {
        const std::wstring name = target;
        SCOPED_TRACE(CString(name).toUtf8());
        const std::size_t words = name.size() / 2;
        const std::uint64_t wanted = state(name, words);
        for (wchar_t first : {L'#', L'Q', L'7'}) {
            std::wstring other = name;
            other[0] = first;
            const std::uint64_t last = (wanted * inverse) ^ state(other, words - 1);
            other[name.size() - 2] = static_cast<wchar_t>(static_cast<std::uint32_t>(last));
            other[name.size() - 1] = static_cast<wchar_t>(static_cast<std::uint32_t>(last >> 32));
            if (CString(other).MakeUpper() != other) continue;  // must fold to itself
            ++built;
            ASSERT_EQ(hashOf(other), hashOf(name));
            EXPECT_EQ(findUnitIndex(other), -1);
            EXPECT_EQ(findUnitIndex(other), firstRowNamed(other));
        }
        EXPECT_EQ(findUnitIndex(name), firstRowNamed(name));
    }
    EXPECT_GT(built, 0);
}

TEST(UnitIndex, EmptyLongAndUnusualNamesAnswerAsTheirDefinitionGives) {
    const std::wstring longest(UNIT_NAME_MAX, L'A');
    const std::wstring cases[] = {
        L"",
        std::wstring(L"kg\0", 3),          // a NUL inside the name counts
        std::wstring(L"\0kg", 3),
        L"kg\u00e9",                       // a letter outside ASCII
        L"\u212Ag",                        // KELVIN SIGN, not the letter K
        L"\u017Fcfm",                      // LATIN SMALL LETTER LONG S
        L"\u0131n",                        // LATIN SMALL LETTER DOTLESS I
        L"\uFF4B\uFF47",                   // fullwidth "kg"
        longest,
        longest + L"A",
        std::wstring(UNIT_NAME_MAX - 2, L' ') + L"kg",
        L"Cubic ft/sqft-min",              // the longest name of the catalogue
        std::wstring(L"Cubic ft/sqft-min") + std::wstring(40, L'x'),
        L"Vessel-Volume", L"% max", L"PERCENT",
    };
    const char* locales[] = {"C", "C.UTF-8", "en_US.UTF-8", "tr_TR.UTF-8"};
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : locales) {
        if (!std::setlocale(LC_CTYPE, locale)) continue;
        for (const std::wstring& name : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + CString(name).toUtf8());
            EXPECT_EQ(findUnitIndex(name), firstRowNamed(name));
            const std::int32_t row = firstRowNamed(name);
            EXPECT_EQ(getUnitBasis(name), row < 0 ? BASIS_NONE : UnitCatalogue[row].basis);
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(UnitIndex, FactsOfANameHoldInEveryCase) {
    struct Case {
        const wchar_t* name;
        bool found, toInternal, toUser, gauge, percent;
    };
    // clang-format off
    const Case cases[] = {
        // name              found  passes: toInternal toUser  gauge  percent
        {L"",                false,         true,      true,   false, false},
        {L"Vessel-Volume",   false,         true,      true,   false, false},
        {L"VESSEL-volume",   false,         true,      true,   false, false},
        {L"Bed Volume",      true,          true,      false,  false, false},
        {L"bed volume",      true,          true,      false,  false, false},
        {L"Bed Volume/h",    true,          false,     false,  false, false},
        {L"% max",           false,         true,      false,  false, false},
        {L"% MAX",           false,         true,      false,  false, false},
        {L"%max",            false,         false,     false,  false, false},
        {L"percent",         true,          false,     false,  false, true},
        {L"Percent",         true,          false,     false,  false, true},
        {L"psig",            true,          false,     false,  true,  false},
        {L"PSIG",            true,          false,     false,  true,  false},
        {L"psia",            true,          false,     false,  false, false},
        {L"mbar(G)",         true,          false,     false,  true,  false},
        {L"BAR(g)",          true,          false,     false,  true,  false},
        {L"kg/SQCM(g)",      true,          false,     false,  true,  false},
        {L"in-water(g)",     true,          false,     false,  true,  false},
        {L"kpa(g)",          true,          false,     false,  true,  false},
        {L"kPa",             true,          false,     false,  false, false},
        {L"Vessel-Volume ",  false,         false,     false,  false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).toUtf8());
        const UnitLookup u = findUnit(c.name);
        EXPECT_EQ(u.index, firstRowNamed(c.name));
        EXPECT_EQ(u.index >= 0, c.found);
        EXPECT_EQ(u.passesToInternal, c.toInternal);
        EXPECT_EQ(u.passesToUser, c.toUser);
        EXPECT_EQ(u.gauge, c.gauge);
        EXPECT_EQ(u.gauge, isGaugeRow(u.index));
        EXPECT_EQ(u.percent, c.percent);
    }
    EXPECT_EQ(unitIndexSize(), 586u);
}

}  // namespace
}  // namespace tavrolin
