// The spellings of other unit tools (pint, UDUNITS, GNU units, ISO 4217,
// spreadsheet habits) with the catalogue names they stand for.
#include "units/ForeignUnitNames.h"

#include <iterator>

#include "tavrolin/String.h"

namespace tavrolin {
namespace {

// clang-format off
constexpr ForeignUnitName FOREIGN_NAMES[] = {
    // Temperature: pint's and UDUNITS' deg forms, words, degree signs.
    {L"degC", L"C"},   {L"deg_C", L"C"},   {L"degree_Celsius", L"C"},    {L"celsius", L"C"},
    {L"\u2103", L"C"},
    {L"degF", L"F"},   {L"deg_F", L"F"},   {L"degree_Fahrenheit", L"F"}, {L"fahrenheit", L"F"},
    {L"\u2109", L"F"},
    {L"degR", L"R"},   {L"deg_R", L"R"},   {L"degree_Rankine", L"R"},    {L"rankine", L"R"},
    {L"\u00b0R", L"R"},
    {L"degK", L"K"},   {L"deg_K", L"K"},   {L"kelvin", L"K"},

    // Volume.
    {L"L", L"liter"},  {L"litre", L"liter"},  {L"m3", L"Cubic m"},  {L"m^3", L"Cubic m"},
    {L"ft3", L"Cubic ft"},  {L"ft^3", L"Cubic ft"},  {L"cuft", L"Cubic ft"},  {L"cm3", L"cc"},
    {L"gallon", L"gal"},  {L"gal_US", L"US gal"},  {L"gal_UK", L"Imp gal"},  {L"imperial_gallon", L"Imp gal"},

    // Mass and amount of substance ("mol" is the gram mole).
    {L"lbm", L"lb"},  {L"lbs", L"lb"},  {L"pound", L"lb"},  {L"kilogram", L"kg"},  {L"gram", L"g"},
    {L"milligram", L"mg"},  {L"tonne", L"metric tonne"},  {L"t", L"metric tonne"},
    {L"mol", L"gmole"},  {L"mole", L"gmole"},  {L"kmol", L"kmole"},  {L"lbmol", L"lbmole"},

    // Energy and power.
    {L"ft-lbf", L"ft-lb"},  {L"ft*lbf", L"ft-lb"},  {L"calorie", L"cal"},  {L"kilocalorie", L"kcal"},
    {L"W", L"watt"},

    // Area and length.
    {L"m2", L"Square m"},  {L"m^2", L"Square m"},  {L"sqm", L"Square m"},  {L"cm2", L"Square cm"},
    {L"sqcm", L"Square cm"},  {L"in2", L"Square Inch"},  {L"sqin", L"Square Inch"},
    {L"ft2", L"Square Ft"},  {L"sqft", L"Square Ft"},
    {L"meter", L"m"},  {L"metre", L"m"},  {L"millimeter", L"mm"},  {L"centimeter", L"cm"},
    {L"inch", L"in"},  {L"foot", L"ft"},  {L"feet", L"ft"},  {L"um", L"micron"},  {L"\u00b5m", L"micron"},
    {L"micrometer", L"micron"},

    // Flows.
    {L"m3/h", L"Cubic m/h"},  {L"m^3/h", L"Cubic m/h"},  {L"m3/s", L"Cubic m/s"},  {L"m^3/s", L"Cubic m/s"},
    {L"m3/min", L"Cubic m/min"},  {L"L/h", L"liter/h"},  {L"L/min", L"liter/min"},  {L"L/s", L"liter/s"},
    {L"gpm", L"gal/min"},  {L"cfm", L"Cubic ft/min"},  {L"cfh", L"Cubic ft/h"},  {L"ft3/h", L"Cubic ft/h"},
    {L"ft3/min", L"Cubic ft/min"},  {L"lbm/h", L"lb/h"},  {L"lbm/hr", L"lb/h"},  {L"lbm/s", L"lb/s"},
    {L"kmol/h", L"kmole/h"},  {L"kmol/s", L"kmole/s"},  {L"mol/s", L"gmole/s"},  {L"mol/h", L"gmole/h"},

    // Densities.
    {L"kg/m3", L"kg/Cubic m"},  {L"kg/m^3", L"kg/Cubic m"},  {L"g/cm3", L"g/cc"},  {L"g/L", L"g/liter"},
    {L"lb/ft3", L"lb/Cubic ft"},  {L"lbm/ft3", L"lb/Cubic ft"},  {L"kmol/m3", L"kmole/Cubic m"},
    {L"mol/L", L"gmole/Liter"},  {L"mol/m3", L"gmole/Cubic m"},

    // Pressure: absolute and gauge suffixes, manometer columns, kgf/cm2.
    {L"bara", L"bar"},  {L"barg", L"bar(g)"},  {L"mbar", L"mbar(a)"},  {L"mbara", L"mbar(a)"},
    {L"mbarg", L"mbar(g)"},  {L"kPaa", L"kPa"},  {L"kPag", L"kPa(g)"},  {L"lbf/in2", L"psi"},
    {L"lbf/in^2", L"psi"},  {L"mmHg", L"mm-Hg"},  {L"inHg", L"in-Hg"},  {L"inH2O", L"in-water"},
    {L"mmH2O", L"mm-water"},  {L"kgf/cm2", L"kg/sqcm"},  {L"kg/cm2", L"kg/sqcm"},  {L"at", L"kg/sqcm"},
    {L"kgf/cm2g", L"kg/sqcm(g)"},  {L"kg/cm2g", L"kg/sqcm(g)"},  {L"atmosphere", L"atm"},

    // Time.
    {L"hr", L"h"},  {L"hour", L"h"},  {L"sec", L"s"},  {L"second", L"s"},  {L"minute", L"min"},
    {L"d", L"day"},  {L"wk", L"week"},  {L"yr", L"year"},

    // Viscosity, conductivities, heat capacities.
    {L"Pa*s", L"N-s/sqm"},  {L"Pa.s", L"N-s/sqm"},  {L"Pa s", L"N-s/sqm"},  {L"mPa*s", L"cp"},
    {L"mPa.s", L"cp"},  {L"W/(m*K)", L"watt/m-K"},  {L"W/m/K", L"watt/m-K"},
    {L"W/(m2*K)", L"J/sqm-s-K"},  {L"W/m2/K", L"J/sqm-s-K"},  {L"J/(kg*K)", L"J/kg-K"},
    {L"J/kg/K", L"J/kg-K"},  {L"kJ/(kg*K)", L"KJ/kg-K"},  {L"kJ/kg/K", L"KJ/kg-K"},

    // Specific and molar energies, molar mass.
    {L"MJ/kg", L"Mega J/kg"},  {L"Btu/lbm", L"BTU/lb"},  {L"kg/kmol", L"g/mol"},

    // Angles, speeds of rotation, frequencies.
    {L"deg", L"Degree"},  {L"rad", L"Radian"},  {L"rpm", L"Rev/min"},  {L"rps", L"Rev/s"},
    {L"Hz", L"/s"},  {L"1/s", L"/s"},  {L"1/min", L"/min"},  {L"1/h", L"/h"},

    // Ratios.
    {L"%", L"percent"},

    // Currencies: ISO 4217 codes and signs.
    {L"EUR", L"euro"},  {L"\u20ac", L"euro"},  {L"$", L"USD"},  {L"US$", L"USD"},  {L"\u00a3", L"GBP"},
    {L"JPY", L"yen"},  {L"CHF", L"SFr"},  {L"CNY", L"Yuan"},  {L"RMB", L"Yuan"},  {L"DEM", L"DM"},
    {L"FRF", L"FFr"},  {L"BEF", L"BFr"},
};
// clang-format on

}  // namespace

// Taken from the array itself, so a row added to the table is counted without further change. It
// is the exclusive upper bound for the index that foreignUnitName takes.
std::size_t foreignUnitNameCount() { return std::size(FOREIGN_NAMES); }

// The index is not checked: i must be below foreignUnitNameCount(), and anything else reads
// outside the array. The reference points into the constant table, so it stays valid for the whole
// run and the caller owns nothing.
const ForeignUnitName& foreignUnitName(std::size_t i) { return FOREIGN_NAMES[i]; }

// Walks the table from the top and returns the catalogue name of the first spelling that matches
// as a whole. "DEGC" meets the row degC and gives "C". Units are not taken apart: "kmol/h" and
// "kmol/s" are found because each has its own row, while "kmol/min" has none and gives nullopt,
// although "kmol" is listed. The view returned refers to a string literal, so it outlives `typed`.
// suggestUnits still looks the answer up in the catalogue before it offers it.
std::optional<std::wstring_view> catalogueNameFor(std::wstring_view typed) {
    // Built once before the loop, since CompareNoCase is a member of CString and `typed` is only a
    // view.
    const CString name(typed);
    // Because case is ignored, two spellings that differ only in case cannot stand for different
    // units: the earlier row would answer for both. Otherwise the order of the rows has no effect
    // on the result.
    for (const ForeignUnitName& f : FOREIGN_NAMES)
        if (name.CompareNoCase(f.foreign) == 0) return f.ours;
    // Also the answer for an empty name, as no row has an empty spelling. suggestUnits then goes
    // by edit distance and containment alone.
    return std::nullopt;
}

}  // namespace tavrolin
