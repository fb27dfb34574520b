// The unit catalogue against published unit definitions, the naming rule
// behind its factors and basis codes, and the name index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

constexpr std::size_t NON_CURRENCY_ROWS = 268;

const UnitDef& row(const wchar_t* name) {
    const std::int32_t i = findUnitIndex(name);
    EXPECT_GE(i, 0) << "no row for " << CString(name).toUtf8();
    return UnitCatalogue[i < 0 ? 0 : i];
}

// A value carried from one user unit into another, as the run does it.
double convert(double value, const wchar_t* from, const wchar_t* to) {
    return internalToUser(to, userToInternal(from, value, 1.0, 1.0), 1.0, 1.0);
}

// ---- Relations from published definitions ---------------------------------
//
// "1 <from> is <amount> <to>". The tolerance reflects how the catalogue
// rounds its defining sizes (the pound to 7 digits, the cubic foot and the
// gallons to 7, the BTU to 7): exact definitions hold to 1e-12.

struct Relation {
    const wchar_t* from;
    double amount;
    const wchar_t* to;
    double relTol;
};

constexpr double EXACT = 1e-12;

const Relation RELATIONS[] = {
    // Length, area, volume (international yard and pound agreement, 1959).
    {L"ft", 12, L"in", EXACT},
    {L"in", 2.54, L"cm", EXACT},
    {L"m", 1000, L"mm", EXACT},
    {L"in", 1e6, L"microinch", EXACT},
    {L"Square Ft", 144, L"Square Inch", EXACT},
    {L"Square m", 10000, L"Square cm", EXACT},
    {L"Cubic ft", 28.316846592, L"liter", 1e-6},
    {L"US gal", 3.785411784, L"liter", 1e-6},
    {L"gal", 1, L"US gal", EXACT},
    {L"Imp gal", 4.54609, L"liter", 1e-6},
    {L"liter", 1000, L"ml", EXACT},
    {L"ml", 1, L"cc", EXACT},
    // Mass and amount.
    {L"lb", 0.45359237, L"kg", 1e-7},
    {L"metric tonne", 1e6, L"g", EXACT},
    {L"lbmole", 453.59237, L"gmole", 1e-7},
    {L"kg/kg", 1, L"kg/kg", EXACT},
    // Time: a month is a twelfth of a Julian year of 365.25 days.
    {L"h", 60, L"min", EXACT},
    {L"day", 24, L"h", EXACT},
    {L"week", 7, L"day", EXACT},
    {L"year", 365.25, L"day", EXACT},
    {L"year", 12, L"month", EXACT},
    // Energy and power (international table calorie and BTU).
    {L"kcal", 1000, L"cal", EXACT},
    {L"kwh", 3600, L"KJ", EXACT},
    {L"GJ", 1e6, L"KJ", EXACT},
    {L"BTU", 1055.05585262, L"J", 1e-6},
    {L"PCU", 1.8, L"BTU", 1e-6},
    {L"ft-lb", 1.3558179483, L"J", 1e-6},
    {L"kw", 1000, L"watt", EXACT},
    {L"watt", 1, L"J/s", EXACT},
    {L"HP", 550 * 0.3048 * 4.4482216152605, L"watt", 1e-7},
    {L"kcal/s", 3600, L"kcal/h", EXACT},
    // Pressure.
    {L"atm", 1.01325, L"bar", EXACT},
    {L"atm", 760, L"torr", 1e-7},
    {L"torr", 1, L"mm-Hg", 1e-7},
    {L"in-Hg", 25.4, L"mm-Hg", 1e-7},
    {L"bar", 1000, L"mbar(a)", EXACT},
    {L"kPa", 1000, L"pa", EXACT},
    {L"psi", 1, L"psia", EXACT},
    {L"psi", 4.4482216152605 / 0.00064516, L"pa", 1e-7},
    {L"kg/sqcm", 9.80665 / 0.0001, L"pa", EXACT},
    {L"in-water", 25.4, L"mm-water", 1e-6},
    // Force, viscosity, angle.
    {L"kgf", 9.80665, L"N", EXACT},
    {L"lbf", 0.45359237 * 9.80665, L"N", 1e-6},
    {L"kN/m", 10, L"N/cm", EXACT},
    {L"poise", 100, L"cp", EXACT},
    {L"lb/ft-h", 0.45359237 / (0.3048 * 3600), L"N-s/sqm", 1e-6},
    {L"Degree", 3.14159265358979 / 180, L"Radian", 1e-11},
    {L"Rev/s", 2 * 3.14159265358979, L"Rad/s", 1e-11},
    {L"Rev/s", 60, L"Rev/min", EXACT},
    // Densities and concentrations.
    {L"g/cc", 1, L"kg/liter", EXACT},
    {L"g/liter", 1, L"kg/Cubic m", EXACT},
    {L"lb/Cubic ft", 16.01846337, L"kg/Cubic m", 1e-6},
    {L"gmole/Liter", 1, L"kmole/Cubic m", EXACT},
    {L"lbmole/gal", 1, L"lbmole/US gal", EXACT},
    // Thermal quantities: the IT calorie and BTU make 1 BTU/lb-F exactly
    // 1 cal/g-K and 1 BTU/lb exactly 2.326 kJ/kg.
    {L"BTU/lb-R", 1, L"cal/g-K", 1e-6},
    {L"BTU/lb-R", 4186.8, L"J/kg-K", 1e-6},
    {L"PCU/lb-K", 1, L"BTU/lb-R", 1e-6},
    {L"kcal/kg-K", 1, L"cal/g-K", EXACT},
    {L"BTU/lb", 2.326, L"KJ/kg", 1e-6},
    {L"kcal/Kg", 4.1868, L"KJ/kg", EXACT},
    {L"BTU/lbmole-R", 1, L"cal/mole-K", 1e-6},
    {L"BTU/lbmol", 2.326, L"kj/kmole", 1e-6},
    {L"BTU/sqft-h-F", 5.678263, L"J/sqm-s-K", 1e-6},
    {L"BTU/sqft-h-R", 1, L"BTU/sqft-h-F", EXACT},
    {L"BTU-ft/h-sqft-R", 12, L"BTU-in/h-sqft-R", EXACT},
    {L"BTU-ft/h-sqft-R", 1.730735, L"watt/m-K", 1e-6},
    {L"cal-cm/s-sqcm-K", 418.68, L"watt/m-K", EXACT},
    {L"kcal-m/h-sqm-K", 1.163, L"watt/m-K", EXACT},
    // Rates and fluxes.
    {L"C/min", 60, L"C/h", EXACT},
    {L"C/h", 1.8, L"F/h", EXACT},
    {L"gal/min", 60, L"gal/h", EXACT},
    {L"Cubic m/h", 1000, L"liter/h", EXACT},
    {L"liter/sqcm-s", 10000, L"liter/sqm-s", EXACT},
    {L"lb/sqft-h", 4.8824276, L"kg/sqm-h", 1e-6},
    {L"/min", 60, L"/h", EXACT},
    {L"ft/s", 0.3048, L"m/s", EXACT},
    {L"cm/gr", 10, L"m/kg", EXACT},
    // Gas flows at standard conditions, as moles: "SCMH" is a cubic metre at
    // 0 C and 1 atm (22.41396954 m3/kmole) per hour, "scfm" a cubic foot at
    // 60 F and 1 atm per minute.
    {L"SCMH", 1 / (22.41396954 * 3600), L"kmole/s", 1e-4},
    {L"scfm", 0.028316846592 / 60 * 101325 / (8314.462618 * 288.705556), L"kmole/s", 1e-4},
    {L"acfm", 1, L"scfm", EXACT},
    // Money: no exchange rates, only the sizes of the units it is per.
    {L"USD/kg", 1, L"euro/kg", EXACT},
    {L"yen", 1, L"kyen", EXACT},
    {L"GBP/lb", 2.20462262, L"BRL/kg", 1e-7},
    {L"INR/kwh", 1.0 / 3.6e6, L"SEK/J", 1e-9},
    {L"Yuan/day", 1.0 / 24, L"RUB/h", 1e-8},
    {L"DM/gal", 1 / 3.785411784, L"SFr/liter", 1e-6},
};

TEST(UnitCatalogue, HoldsPublishedRelations) {
    for (const Relation& r : RELATIONS) {
        SCOPED_TRACE(CString(r.from).toUtf8() + " -> " + CString(r.to).toUtf8());
        const double got = convert(1.0, r.from, r.to);
        EXPECT_NEAR(got, r.amount, r.relTol * std::fabs(r.amount));
    }
}

struct FixedPoint {
    double value;
    const wchar_t* from;
    double expected;
    const wchar_t* to;
};

// Temperature origins: 0 C = 273.15 K and 32 F = 0 C, so 0 F = 255.372... K.
TEST(UnitCatalogue, TemperaturesMeetAtTheirFixedPoints) {
    const FixedPoint points[] = {
        {32, L"F", 0, L"C"},        {212, L"F", 100, L"C"},       {-40, L"F", -40, L"C"},
        {0, L"C", 273.15, L"K"},    {0, L"R", 0, L"K"},           {491.67, L"R", 0, L"C"},
        {100, L"C", 212, L"F"},     {0, L"K", -459.67, L"F"},     {459.67, L"R", 0, L"F"},
    };
    for (const FixedPoint& p : points) {
        SCOPED_TRACE(CString(p.from).toUtf8() + " -> " + CString(p.to).toUtf8());
        EXPECT_NEAR(convert(p.value, p.from, p.to), p.expected, 1e-9);
    }
    // The origins themselves are held to the last digit.
    EXPECT_EQ(userToInternal(L"C", 0, 1, 1), 273.15);
    EXPECT_EQ(userToInternal(L"F", 0, 1, 1), 255.37222222222223);
    EXPECT_EQ(userToInternal(L"R", 0, 1, 1), 0.0);
}

// Only "C", "F" and the six gauge rows carry an offset; gauge rows hold one
// standard atmosphere and the factor of their absolute counterpart.
TEST(UnitCatalogue, GaugeRowsPairWithTheirAbsoluteCounterparts) {
    const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
        {L"psig", L"psia"},         {L"psig", L"psi"},           {L"mbar(g)", L"mbar(a)"},
        {L"bar(g)", L"bar"},        {L"kg/sqcm(g)", L"kg/sqcm"}, {L"in-water(g)", L"in-water"},
        {L"kPa(g)", L"kPa"},
    };
    for (const auto& [gauge, absolute] : pairs) {
        SCOPED_TRACE(CString(gauge).toUtf8());
        EXPECT_EQ(row(gauge).offset, row(L"atm").factor);
        EXPECT_EQ(row(absolute).offset, 0.0);
        EXPECT_EQ(row(gauge).factor, row(absolute).factor);
        EXPECT_TRUE(isGaugeRow(findUnitIndex(gauge)));
        EXPECT_FALSE(isGaugeRow(findUnitIndex(absolute)));
    }
    std::size_t withOffset = 0;
    for (const UnitDef& r : UnitCatalogue) withOffset += r.offset != 0;
    EXPECT_EQ(withOffset, 8u);
    EXPECT_FALSE(isGaugeRow(-1));
}

// ---- The naming rule -----------------------------------------------------
//
// A compound name's factor is the product of the sizes of the parts joined by
// "-", the part after the first "/" dividing. The sizes below are the
// published ones as the catalogue rounds them, written out independently of
// the catalogue source.

const std::map<std::wstring, double>& singleUnits() {
    static const std::map<std::wstring, double> sizes = {
        // Mass in kg; "Kg" and "gr" as written inside compound names.
        {L"kg", 1}, {L"Kg", 1}, {L"lb", 0.4535924}, {L"g", 0.001}, {L"gr", 0.001},
        {L"mg", 1e-6}, {L"metric tonne", 1000},
        // Amount in kmole; "mole" and "mol" are the gmole.
        {L"kmole", 1}, {L"gmole", 0.001}, {L"mole", 0.001}, {L"mol", 0.001},
        {L"lbmole", 0.4535924}, {L"lbmol", 0.4535924},
        // Volume in Cubic m; "gal" is the US gallon.
        {L"Cubic m", 1}, {L"liter", 0.001}, {L"Liter", 0.001}, {L"cc", 1e-6}, {L"Cc", 1e-6},
        {L"ml", 1e-6}, {L"Cubic ft", 0.02831684}, {L"gal", 0.003785411},
        {L"US gal", 0.003785411}, {L"Imp gal", 0.004546087},
        // Length in m, area in Square m.
        {L"m", 1}, {L"cm", 0.01}, {L"mm", 0.001}, {L"in", 0.0254}, {L"ft", 0.3048},
        {L"micron", 1e-6}, {L"microinch", 2.54e-8},
        {L"Square m", 1}, {L"sqm", 1}, {L"Square cm", 1e-4}, {L"sqcm", 1e-4},
        {L"Square Inch", 0.00064516}, {L"Square Ft", 0.09290304}, {L"sqft", 0.09290304},
        // Time in s.
        {L"s", 1}, {L"min", 60}, {L"h", 3600}, {L"day", 86400}, {L"week", 604800},
        {L"month", 2629800}, {L"year", 31557600},
        // Temperature differences in kelvin.
        {L"K", 1}, {L"C", 1}, {L"R", 5.0 / 9.0}, {L"F", 5.0 / 9.0},
        // Energy in J, power in watt.
        {L"J", 1}, {L"KJ", 1000}, {L"kj", 1000}, {L"Mega J", 1e6}, {L"GJ", 1e9},
        {L"cal", 4.1868}, {L"kcal", 4186.8}, {L"BTU", 1055.056}, {L"PCU", 1899.100618},
        {L"kwh", 3.6e6}, {L"ft-lb", 1.355818}, {L"watt", 1}, {L"kw", 1000}, {L"HP", 745.69987},
        // Pressure in pa; a gauge row has the size of its absolute counterpart.
        {L"pa", 1}, {L"kPa", 1000}, {L"kPa(g)", 1000}, {L"mbar(a)", 100}, {L"mbar(g)", 100},
        {L"bar", 1e5}, {L"bar(g)", 1e5}, {L"atm", 101325}, {L"psi", 6894.7573},
        {L"psia", 6894.7573}, {L"psig", 6894.7573}, {L"torr", 133.32237},
        {L"mm-Hg", 133.3223684}, {L"in-Hg", 3386.3880214}, {L"mm-water", 9.80665},
        {L"in-water", 249.0889}, {L"in-water(g)", 249.0889}, {L"kg/sqcm", 98066.5},
        {L"kg/sqcm(g)", 98066.5},
        // Force in N, viscosity in N-s/sqm.
        {L"N", 1}, {L"kN", 1000}, {L"kgf", 9.80665}, {L"lbf", 4.44822},
        {L"N-s/sqm", 1}, {L"cp", 0.001}, {L"poise", 0.1},
        // Angle in Radian; a revolution with pi as 3.14159265359.
        {L"Radian", 1}, {L"Rad", 1}, {L"Degree", 3.14159265359 / 180}, {L"Rev", 6.28318530718},
        // Counts.
        {L"bed volume", 1}, {L"Bed Volume", 1}, {L"percent", 1}, {L"g-force", 1},
    };
    return sizes;
}

// The parts of one side of a name: the whole side if it is a single unit,
// else its "-"-separated pieces. An empty side or "1" has no parts.
std::vector<std::wstring> partsOf(const std::wstring& side) {
    if (side.empty() || side == L"1") return {};
    if (singleUnits().count(side) != 0) return {side};
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = side.find(L'-', start);
        parts.push_back(side.substr(start, dash - start));
        if (dash == std::wstring::npos) return parts;
        start = dash + 1;
    }
}

struct ParsedName {
    std::vector<std::wstring> numerator;
    std::vector<std::wstring> denominator;
};

ParsedName parseName(const std::wstring& name) {
    if (singleUnits().count(name) != 0) return {{name}, {}};
    const std::size_t slash = name.find(L'/');
    if (slash == std::wstring::npos) return {partsOf(name), {}};
    return {partsOf(name.substr(0, slash)), partsOf(name.substr(slash + 1))};
}

// The factor by the naming rule, or NaN when a part is not a known unit.
double ruleFactor(const std::wstring& name) {
    const ParsedName parsed = parseName(name);
    double numerator = 1;
    double denominator = 1;
    for (const auto& part : parsed.numerator) {
        const auto it = singleUnits().find(part);
        if (it == singleUnits().end()) return std::nan("");
        numerator *= it->second;
    }
    for (const auto& part : parsed.denominator) {
        const auto it = singleUnits().find(part);
        if (it == singleUnits().end()) return std::nan("");
        denominator *= it->second;
    }
    return numerator / denominator;
}

// Rows outside the currencies whose factor is a number of its own rather than
// the rule's, each with how close it stays to the rule.
struct OwnFactor {
    const wchar_t* name;
    double ruleValue;  // NaN when no rule applies
    double relTol;
};

const OwnFactor OWN_FACTORS[] = {
    {L"lb/Cubic ft", 0.4535924 / 0.02831684, 1e-6},  // held rounded
    {L"Bed Volume/h", 1.0 / 3600, 1e-9},              // held to 10 digits
    {L"1/ft", 1 / 0.3048, 1e-7},                      // earlier row, rounded
    {L"1/in", 1 / 0.0254, 1e-7},
    {L"acfm", std::nan(""), 0},  // gas flows at standard conditions in kmole/s
    {L"scfm", std::nan(""), 0},
    {L"SCMH", std::nan(""), 0},
};

TEST(UnitCatalogueRule, DerivesEveryOtherFactorFromItsName) {
    std::set<std::wstring> own;
    for (const OwnFactor& o : OWN_FACTORS) own.insert(o.name);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < NON_CURRENCY_ROWS; ++i) {
        const UnitDef& r = UnitCatalogue[i];
        // The first "1/ft" and "1/in" are rounded; their repeats follow the rule.
        if (own.count(r.name) != 0 && findUnitIndex(r.name) == static_cast<std::int32_t>(i)) {
            continue;
        }
        SCOPED_TRACE(CString(r.name).toUtf8());
        const double expected = ruleFactor(r.name);
        ASSERT_FALSE(std::isnan(expected)) << "name does not parse";
        EXPECT_NEAR(r.factor, expected, 1e-12 * expected);
        ++checked;
    }
    EXPECT_EQ(checked, NON_CURRENCY_ROWS - 7);
}

TEST(UnitCatalogueRule, OwnFactorsStayCloseToTheRule) {
    for (const OwnFactor& o : OWN_FACTORS) {
        SCOPED_TRACE(CString(o.name).toUtf8());
        if (std::isnan(o.ruleValue)) continue;
        EXPECT_NE(row(o.name).factor, o.ruleValue);
        EXPECT_NEAR(row(o.name).factor, o.ruleValue, o.relTol * o.ruleValue);
    }
}

// The basis code follows the name: a mole unit anywhere gives the mole basis;
// else a mass, then a volume unit at the head of the numerator; else a mass,
// then a volume unit in the denominator; else the mole basis.
UnitBasis ruleBasis(const std::wstring& name) {
    static const std::set<std::wstring> mass = {L"kg", L"Kg", L"lb", L"g", L"gr", L"mg",
                                                L"metric tonne"};
    static const std::set<std::wstring> mole = {L"kmole", L"gmole", L"lbmole",
                                                L"mole",  L"mol",   L"lbmol"};
    static const std::set<std::wstring> volume = {L"Cubic m", L"Cubic ft", L"liter", L"Liter",
                                                  L"cc",      L"Cc",       L"ml",    L"gal",
                                                  L"US gal",  L"Imp gal"};
    const ParsedName parsed = parseName(name);
    const auto any = [](const std::vector<std::wstring>& parts, const std::set<std::wstring>& set) {
        for (const auto& p : parts) {
            if (set.count(p) != 0) return true;
        }
        return false;
    };
    const auto head = [&](const std::set<std::wstring>& set) {
        return !parsed.numerator.empty() && set.count(parsed.numerator.front()) != 0;
    };
    if (any(parsed.numerator, mole) || any(parsed.denominator, mole)) return BASIS_MOLE;
    if (head(mass)) return BASIS_MASS;
    if (head(volume)) return BASIS_VOLUME;
    if (any(parsed.denominator, mass)) return BASIS_PER_MASS;
    if (any(parsed.denominator, volume)) return BASIS_PER_VOLUME;
    return BASIS_MOLE;
}

TEST(UnitCatalogueRule, BasisCodesFollowTheNameSaveThreeExceptions) {
    // A viscosity and lengths per mass are no amounts of material; "SCMH" is
    // a flow that the run treats as a mass flow.
    const std::map<std::wstring, UnitBasis> exceptions = {
        {L"lb/ft-h", BASIS_MOLE}, {L"m/kg", BASIS_MOLE},  {L"cm/gr", BASIS_MOLE},
        {L"in/lb", BASIS_MOLE},   {L"ft/lb", BASIS_MOLE}, {L"SCMH", BASIS_MASS},
    };
    std::map<UnitBasis, std::size_t> counts;
    for (const UnitDef& r : UnitCatalogue) {
        SCOPED_TRACE(CString(r.name).toUtf8());
        const auto it = exceptions.find(r.name);
        const UnitBasis expected = it != exceptions.end() ? it->second : ruleBasis(r.name);
        EXPECT_EQ(r.basis, expected);
        ++counts[r.basis];
    }
    EXPECT_EQ(counts[BASIS_MASS], 36u);
    EXPECT_EQ(counts[BASIS_MOLE], 429u);
    EXPECT_EQ(counts[BASIS_VOLUME], 40u);
    EXPECT_EQ(counts[BASIS_PER_MASS], 57u);
    EXPECT_EQ(counts[BASIS_PER_VOLUME], 28u);
}

// ---- Currencies ----------------------------------------------------------

TEST(UnitCatalogueCurrencies, EveryCodeHasTheSameTwentyThreeRows) {
    const wchar_t* codes[] = {L"USD", L"BFr",  L"DM",   L"FFr", L"SFr",  L"GBP", L"yen",
                              L"SEK", L"euro", L"kyen", L"INR", L"Yuan", L"RUB", L"BRL"};
    const wchar_t* suffixes[] = {L"/g",    L"/kg",  L"/lb",   L"/gmole", L"/kmole", L"/lbmole",
                                 L"/gal",  L"/liter", L"/BTU", L"/cal",   L"/J",     L"/kcal",
                                 L"/KJ",   L"/kwh", L"/ft-lb", L"",       L"/day",   L"/h",
                                 L"/min",  L"/month", L"/s",  L"/week",  L"/year"};
    std::size_t position = NON_CURRENCY_ROWS;
    for (const wchar_t* code : codes) {
        for (std::size_t k = 0; k < std::size(suffixes); ++k, ++position) {
            const std::wstring name = std::wstring(code) + suffixes[k];
            SCOPED_TRACE(CString(name).toUtf8());
            ASSERT_LT(position, UNIT_COUNT);
            const UnitDef& r = UnitCatalogue[position];
            const UnitDef& usd = UnitCatalogue[NON_CURRENCY_ROWS + k];
            EXPECT_EQ(std::wstring(r.name), name);
            EXPECT_EQ(findUnitIndex(name.c_str()), static_cast<std::int32_t>(position));
            EXPECT_EQ(r.factor, usd.factor);
            EXPECT_EQ(r.basis, usd.basis);
            EXPECT_EQ(r.offset, 0.0);
        }
    }
    EXPECT_EQ(position, UNIT_COUNT);
}

// A currency row's factor is money per reference unit: the reciprocal of the
// size of the unit it is per, rounded to 7 to 10 digits.
TEST(UnitCatalogueCurrencies, PricesScaleByTheUnitTheyArePer) {
    const std::pair<const wchar_t*, const wchar_t*> perUnit[] = {
        {L"USD/g", L"g"},       {L"USD/lb", L"lb"},       {L"USD/gmole", L"gmole"},
        {L"USD/lbmole", L"lbmole"}, {L"USD/gal", L"gal"}, {L"USD/liter", L"liter"},
        {L"USD/BTU", L"BTU"},   {L"USD/cal", L"cal"},     {L"USD/kcal", L"kcal"},
        {L"USD/KJ", L"KJ"},     {L"USD/kwh", L"kwh"},     {L"USD/ft-lb", L"ft-lb"},
        {L"USD/day", L"day"},   {L"USD/h", L"h"},         {L"USD/min", L"min"},
        {L"USD/month", L"month"}, {L"USD/week", L"week"}, {L"USD/year", L"year"},
    };
    for (const auto& [price, unit] : perUnit) {
        SCOPED_TRACE(CString(price).toUtf8());
        EXPECT_NEAR(row(price).factor * row(unit).factor, 1.0, 1e-7);
    }
}

// ---- The name index ------------------------------------------------------

TEST(UnitIndex, FindsEveryRowByItsNameInAnyCase) {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const std::wstring name = UnitCatalogue[i].name;
        std::wstring lower = name;
        for (wchar_t& c : lower) {
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        // The row found is the first of that name without regard to case.
        std::size_t first = 0;
        while (CString(UnitCatalogue[first].name).CompareNoCase(name) != 0) ++first;
        SCOPED_TRACE(CString(name).toUtf8());
        EXPECT_EQ(findUnitIndex(name.c_str()), static_cast<std::int32_t>(first));
        EXPECT_EQ(findUnitIndex(lower.c_str()), static_cast<std::int32_t>(first));
        EXPECT_EQ(findUnitIndex(CString(name).MakeUpper()), static_cast<std::int32_t>(first));
    }
    EXPECT_EQ(unitIndexSize(), 586u);
}

TEST(UnitIndex, FoldsCaseButTrimsNothing) {
    const std::pair<const wchar_t*, const wchar_t*> found[] = {
        {L"KG", L"kg"},          {L"kG", L"kg"},           {L"KCAL/KG", L"kcal/Kg"},
        {L"PA", L"pa"},          {L"cUBIC M", L"Cubic m"}, {L"PSIG", L"psig"},
        {L"Bed Volume", L"bed volume"}, {L"brl/YEAR", L"BRL/year"}, {L"BRL/day", L"BRL/day"},
    };
    for (const auto& [asked, name] : found) {
        SCOPED_TRACE(CString(asked).toUtf8());
        const std::int32_t i = findUnitIndex(asked);
        ASSERT_GE(i, 0);
        EXPECT_STREQ(UnitCatalogue[i].name, name);
    }
    const wchar_t* missing[] = {L"",      L" kg",    L"kg ",      L"k g",   L"kg\t",
                                L"Cubic  m", L"kgs", L"Vessel-Volume", L"% max", L"1/M "};
    for (const wchar_t* name : missing) {
        SCOPED_TRACE(CString(name).toUtf8());
        EXPECT_EQ(findUnitIndex(name), -1);
        EXPECT_EQ(getUnitBasis(name), BASIS_NONE);
    }
}

TEST(UnitIndex, RepeatedReciprocalLengthsFindTheEarlierRows) {
    const std::pair<const wchar_t*, double> repeats[] = {
        {L"1/m", 1}, {L"1/cm", 100}, {L"1/in", 39.370079}, {L"1/ft", 3.2808399}};
    for (const auto& [name, factor] : repeats) {
        SCOPED_TRACE(CString(name).toUtf8());
        const std::int32_t i = findUnitIndex(name);
        EXPECT_EQ(UnitCatalogue[i].factor, factor);
        // The later row of the same name exists and is never found.
        std::int32_t later = -1;
        for (std::size_t k = i + 1; k < UNIT_COUNT; ++k) {
            if (std::wstring(UnitCatalogue[k].name) == name) later = static_cast<std::int32_t>(k);
        }
        EXPECT_GT(later, i);
        EXPECT_LT(later, static_cast<std::int32_t>(NON_CURRENCY_ROWS));
    }
    EXPECT_EQ(UnitCatalogue[NON_CURRENCY_ROWS - 2].factor, 1 / 0.0254);
    EXPECT_EQ(UnitCatalogue[NON_CURRENCY_ROWS - 1].factor, 1 / 0.3048);
}

TEST(UnitIndex, GetUnitBasisAnswersTheRowsCode) {
    const std::pair<const wchar_t*, UnitBasis> cases[] = {
        {L"J/kg", BASIS_PER_MASS},      {L"USD/lb", BASIS_PER_MASS},
        {L"USD/gal", BASIS_PER_VOLUME}, {L"kg/Cubic m", BASIS_MASS},
        {L"kg/kg", BASIS_MASS},         {L"SCMH", BASIS_MASS},
        {L"Cubic m/sqm-s", BASIS_VOLUME}, {L"lbmole/gal", BASIS_MOLE},
        {L"Cubic m/kmole", BASIS_MOLE}, {L"m/kg", BASIS_MOLE},
        {L"lb/ft-h", BASIS_MOLE},       {L"kg/sqcm", BASIS_MOLE},
        {L"scfm", BASIS_MOLE},          {L"USD", BASIS_MOLE},
        {L"scmh", BASIS_MASS},          {L"LITER", BASIS_VOLUME},
        {L"", BASIS_NONE},              {L"furlong", BASIS_NONE},
    };
    for (const auto& [name, basis] : cases) {
        SCOPED_TRACE(CString(name).toUtf8());
        EXPECT_EQ(getUnitBasis(name), basis);
    }
}

TEST(UnitIndex, IsBuiltOnceWithOneKeyPerDistinctName) {
    findUnitIndex(L"kg");
    EXPECT_EQ(unitIndexSize(), 586u);
    for (const wchar_t* name : {L"psig", L"no such unit", L"", L"1/ft"}) findUnitIndex(name);
    EXPECT_EQ(unitIndexSize(), 586u);
}

}  // namespace
}  // namespace tavrolin
