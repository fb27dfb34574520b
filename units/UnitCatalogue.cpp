// The built-in unit catalogue: 590 rows, each a unit's basis code and its size
// (factor and offset) in the reference unit of its kind of quantity.
//
// The rows are grouped by quantity in catalogue order. A handful of defining
// sizes fix everything else: a compound name's factor is the product and
// quotient of the sizes of its parts ("/" divides by everything after it, "-"
// multiplies), so such rows are written as expressions of the sizes below and
// the compiler does the arithmetic in double precision. Rows whose factor is
// a number of its own (rounded published values, gas flows at standard
// conditions, the currency tables) carry the number itself.
#include "units/UnitCatalogue.h"

#include <cstddef>

namespace tavrolin {
namespace {

// clang-format off

// ---- Defining sizes, each in the reference unit of its quantity ----------

// Mass, in "kg".
constexpr double KG      = 1;
constexpr double LB      = 0.4535924;       // avoirdupois pound, 7 digits
constexpr double G       = 0.001;
constexpr double MG      = 1e-06;
constexpr double TONNE   = 1000;

// Amount of substance, in "kmole"; "mole" and "mol" in names are the gmole.
constexpr double KMOLE   = 1;
constexpr double LBMOLE  = 0.4535924;       // one pound of a substance of molar mass 1
constexpr double GMOLE   = 0.001;

// Volume, in "Cubic m"; "gal" in names is the US gallon.
constexpr double CUM     = 1;
constexpr double LITER   = 0.001;
constexpr double CC      = 1e-06;
constexpr double ML      = 1e-06;
constexpr double CUFT    = 0.02831684;
constexpr double USGAL   = 0.003785411;
constexpr double GAL     = USGAL;
constexpr double IMPGAL  = 0.004546087;

// Length, in "m".
constexpr double M       = 1;
constexpr double CM      = 0.01;
constexpr double MM      = 0.001;
constexpr double IN      = 0.0254;
constexpr double FT      = 0.3048;
constexpr double MICRON  = 1e-06;
constexpr double UIN     = 2.54e-08;        // microinch

// Area, in "Square m"; "sqm", "sqcm" and "sqft" in names.
constexpr double SQM     = 1;
constexpr double SQCM    = 0.0001;
constexpr double SQIN    = 0.00064516;
constexpr double SQFT    = 0.09290304;

// Time, in "s"; a month is a twelfth and a year 365.25 days.
constexpr double S       = 1;
constexpr double MIN     = 60;
constexpr double H       = 3600;
constexpr double DAY     = 86400;
constexpr double WEEK    = 604800;
constexpr double MONTH   = 2629800;
constexpr double YEAR    = 31557600;

// Temperature difference, in kelvin: "K" and "C" are one kelvin, "R" and "F"
// five ninths of one (5.0 / 9.0 rounded to the nearest double).
constexpr double KELVIN  = 1;
constexpr double RANKINE = 0.5555555555555556;

// Energy, in "J".
constexpr double J       = 1;
constexpr double KJ      = 1000;
constexpr double MEGAJ   = 1000000;
constexpr double GJ      = 1000000000;
constexpr double CAL     = 4.1868;          // international table calorie
constexpr double KCAL    = 4186.8;
constexpr double BTU     = 1055.056;
constexpr double PCU     = 1899.100618;     // pound-centigrade unit
constexpr double KWH     = 3600000;
constexpr double FTLB    = 1.355818;

// Power, in "watt" (= "J/s"); "kw" in names is 1000 watt.
constexpr double WATT    = 1;
constexpr double KW      = 1000;
constexpr double HP      = 745.69987;

// Pressure, in "pa".
constexpr double PA      = 1;
constexpr double KPA     = 1000;
constexpr double MBAR    = 100;
constexpr double BAR     = 100000;
constexpr double ATM     = 101325;
constexpr double PSI     = 6894.7573;
constexpr double TORR    = 133.32237;
constexpr double MMHG    = 133.3223684;
constexpr double INHG    = 3386.3880214;
constexpr double MMWATER = 9.80665;
constexpr double INWATER = 249.0889;
constexpr double KGSQCM  = 98066.5;

// Force, in "N".
constexpr double N       = 1;
constexpr double KN      = 1000;
constexpr double KGF     = 9.80665;
constexpr double LBF     = 4.44822;

// Dynamic viscosity, in "N-s/sqm".
constexpr double NSSQM   = 1;
constexpr double CP      = 0.001;
constexpr double POISE   = 0.1;

// Angle, in "Radian": pi taken as 3.14159265359, so a degree is that over 180
// and a revolution ("Rev") twice it.
constexpr double RADIAN  = 1;
constexpr double DEGREE  = 0.017453292519944444;
constexpr double REV     = 6.28318530718;

// A count of bed volumes.
constexpr double BEDVOL  = 1;

// ---- Offsets -------------------------------------------------------------

// 0 C is 273.15 K; 0 F is 273.15 - 32 x 5/9 K, held as 255.37222222222223
// (one unit in the last place above what the subtraction gives in doubles).
constexpr double C_ORIGIN = 273.15;
constexpr double F_ORIGIN = 255.37222222222223;
// Gauge rows hold one standard atmosphere; conversions put the host's ambient
// pressure in its place.
constexpr double GAUGE    = ATM;

}  // namespace

constexpr UnitDef UnitCatalogue[] = {
    // Temperature; reference "K".
    {BASIS_MOLE,        KELVIN,             C_ORIGIN, L"C", Quantity::Temperature},
    {BASIS_MOLE,        RANKINE,            F_ORIGIN, L"F", Quantity::Temperature},
    {BASIS_MOLE,        KELVIN,             0, L"K",       Quantity::Temperature},
    {BASIS_MOLE,        RANKINE,            0, L"R",       Quantity::Temperature},

    // Temperature change rate; reference K/s (no row of its own).
    {BASIS_MOLE,        KELVIN / H,         0, L"C/h",     Quantity::TemperatureChangeRate},
    {BASIS_MOLE,        KELVIN / MIN,       0, L"C/min",   Quantity::TemperatureChangeRate},
    {BASIS_MOLE,        RANKINE / H,        0, L"F/h",     Quantity::TemperatureChangeRate},
    {BASIS_MOLE,        RANKINE / MIN,      0, L"F/min",   Quantity::TemperatureChangeRate},

    // Volume; reference "Cubic m".
    {BASIS_VOLUME,      LITER,              0, L"liter",   Quantity::Volume},
    {BASIS_VOLUME,      GAL,                0, L"gal",     Quantity::Volume},
    {BASIS_VOLUME,      CC,                 0, L"cc",      Quantity::Volume},
    {BASIS_VOLUME,      CUFT,               0, L"Cubic ft", Quantity::Volume},
    {BASIS_VOLUME,      CUM,                0, L"Cubic m", Quantity::Volume},
    {BASIS_VOLUME,      IMPGAL,             0, L"Imp gal", Quantity::Volume},
    {BASIS_VOLUME,      USGAL,              0, L"US gal",  Quantity::Volume},
    {BASIS_VOLUME,      ML,                 0, L"ml",      Quantity::Volume},

    // Mass; reference "kg".
    {BASIS_MASS,        LB,                 0, L"lb",      Quantity::Mass},
    {BASIS_MASS,        KG,                 0, L"kg",      Quantity::Mass},
    {BASIS_MASS,        G,                  0, L"g",       Quantity::Mass},
    {BASIS_MASS,        MG,                 0, L"mg",      Quantity::Mass},
    {BASIS_MASS,        TONNE,              0, L"metric tonne", Quantity::Mass},

    // Amount of substance; reference "kmole".
    {BASIS_MOLE,        GMOLE,              0, L"gmole",   Quantity::Mole},
    {BASIS_MOLE,        LBMOLE,             0, L"lbmole",  Quantity::Mole},
    {BASIS_MOLE,        KMOLE,              0, L"kmole",   Quantity::Mole},

    // Counts and ratios, each its own reference. A percentage is held as the
    // percentage number, not as a fraction.
    {BASIS_MOLE,        1,                  0, L"percent", Quantity::Percent},
    {BASIS_MOLE,        BEDVOL,             0, L"bed volume", Quantity::BedVolume},
    {BASIS_MOLE,        1,                  0, L"g-force", Quantity::Acceleration},
    {BASIS_MASS,        KG / KG,            0, L"kg/kg",   Quantity::MassRatio},

    // Energy; reference "J".
    {BASIS_MOLE,        J,                  0, L"J",       Quantity::Energy},
    {BASIS_MOLE,        KJ,                 0, L"KJ",      Quantity::Energy},
    {BASIS_MOLE,        GJ,                 0, L"GJ",      Quantity::Energy},
    {BASIS_MOLE,        CAL,                0, L"cal",     Quantity::Energy},
    {BASIS_MOLE,        BTU,                0, L"BTU",     Quantity::Energy},
    {BASIS_MOLE,        KWH,                0, L"kwh",     Quantity::Energy},
    {BASIS_MOLE,        FTLB,               0, L"ft-lb",   Quantity::Energy},
    {BASIS_MOLE,        KCAL,               0, L"kcal",    Quantity::Energy},
    {BASIS_MOLE,        PCU,                0, L"PCU",     Quantity::Energy},

    // Area; reference "Square m".
    {BASIS_MOLE,        SQM,                0, L"Square m", Quantity::Area},
    {BASIS_MOLE,        SQCM,               0, L"Square cm", Quantity::Area},
    {BASIS_MOLE,        SQIN,               0, L"Square Inch", Quantity::Area},
    {BASIS_MOLE,        SQFT,               0, L"Square Ft", Quantity::Area},

    // Volume flow; reference "Cubic m/s".
    {BASIS_VOLUME,      CUM / S,            0, L"Cubic m/s", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      CUFT / S,           0, L"Cubic ft/s", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      CUM / H,            0, L"Cubic m/h", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      LITER / H,          0, L"liter/h", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      LITER / S,          0, L"liter/s", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      GAL / S,            0, L"gal/s",   Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      GAL / MIN,          0, L"gal/min", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      GAL / H,            0, L"gal/h",   Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      LITER / MIN,        0, L"liter/min", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      CUFT / MIN,         0, L"Cubic ft/min", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      CUM / MIN,          0, L"Cubic m/min", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      CUFT / H,           0, L"Cubic ft/h", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      GAL / WEEK,         0, L"gal/week", Quantity::VolumeFlowRate},
    {BASIS_VOLUME,      LITER / WEEK,       0, L"liter/week", Quantity::VolumeFlowRate},

    // Mass density; reference "kg/Cubic m". "lb/Cubic ft" is held rounded.
    {BASIS_MASS,        KG / CUM,           0, L"kg/Cubic m", Quantity::MassDensity},
    {BASIS_MASS,        G / CC,             0, L"g/cc",    Quantity::MassDensity},
    {BASIS_MASS,        G / LITER,          0, L"g/liter", Quantity::MassDensity},
    {BASIS_MASS,        16.01846,           0, L"lb/Cubic ft", Quantity::MassDensity},
    {BASIS_MASS,        LB / GAL,           0, L"lb/gal",  Quantity::MassDensity},
    {BASIS_MASS,        G / CUM,            0, L"g/Cubic m", Quantity::MassDensity},
    {BASIS_MASS,        G / ML,             0, L"g/ml",    Quantity::MassDensity},
    {BASIS_MASS,        KG / LITER,         0, L"kg/liter", Quantity::MassDensity},
    {BASIS_MASS,        LB / IMPGAL,        0, L"lb/Imp gal", Quantity::MassDensity},
    {BASIS_MASS,        LB / USGAL,         0, L"lb/US gal", Quantity::MassDensity},

    // Mole density; reference "kmole/Cubic m".
    {BASIS_MOLE,        KMOLE / CUM,        0, L"kmole/Cubic m", Quantity::MoleDensity},
    {BASIS_MOLE,        LBMOLE / CUFT,      0, L"lbmole/Cubic ft", Quantity::MoleDensity},
    {BASIS_MOLE,        GMOLE / LITER,      0, L"gmole/Liter", Quantity::MoleDensity},
    {BASIS_MOLE,        GMOLE / CC,         0, L"gmole/cc", Quantity::MoleDensity},
    {BASIS_MOLE,        GMOLE / CUM,        0, L"gmole/Cubic m", Quantity::MoleDensity},
    {BASIS_MOLE,        GMOLE / ML,         0, L"gmole/ml", Quantity::MoleDensity},
    {BASIS_MOLE,        KMOLE / LITER,      0, L"kmole/liter", Quantity::MoleDensity},
    {BASIS_MOLE,        LBMOLE / IMPGAL,    0, L"lbmole/Imp gal", Quantity::MoleDensity},
    {BASIS_MOLE,        LBMOLE / USGAL,     0, L"lbmole/US gal", Quantity::MoleDensity},
    {BASIS_MOLE,        LBMOLE / GAL,       0, L"lbmole/gal", Quantity::MoleDensity},

    // Mass flow; reference "kg/s".
    {BASIS_MASS,        KG / H,             0, L"kg/h",    Quantity::MassFlowRate},
    {BASIS_MASS,        KG / S,             0, L"kg/s",    Quantity::MassFlowRate},
    {BASIS_MASS,        LB / H,             0, L"lb/h",    Quantity::MassFlowRate},
    {BASIS_MASS,        LB / S,             0, L"lb/s",    Quantity::MassFlowRate},
    {BASIS_MASS,        KG / MIN,           0, L"kg/min",  Quantity::MassFlowRate},
    {BASIS_MASS,        LB / MIN,           0, L"lb/min",  Quantity::MassFlowRate},
    {BASIS_MASS,        KG / WEEK,          0, L"kg/week", Quantity::MassFlowRate},
    {BASIS_MASS,        LB / WEEK,          0, L"lb/week", Quantity::MassFlowRate},
    {BASIS_MASS,        G / H,              0, L"g/h",     Quantity::MassFlowRate},
    {BASIS_MASS,        G / MIN,            0, L"g/min",   Quantity::MassFlowRate},
    {BASIS_MASS,        G / S,              0, L"g/s",     Quantity::MassFlowRate},

    // Mole flow; reference "kmole/s".
    {BASIS_MOLE,        GMOLE / S,          0, L"gmole/s", Quantity::MoleFlowRate},
    {BASIS_MOLE,        LBMOLE / S,         0, L"lbmole/s", Quantity::MoleFlowRate},
    {BASIS_MOLE,        KMOLE / S,          0, L"kmole/s", Quantity::MoleFlowRate},
    {BASIS_MOLE,        GMOLE / H,          0, L"gmole/h", Quantity::MoleFlowRate},
    {BASIS_MOLE,        KMOLE / H,          0, L"kmole/h", Quantity::MoleFlowRate},

    // Gas flow at standard conditions, in "kmole/s"; the factors carry the
    // standard molar volume. "acfm" is held at the "scfm" factor.
    {BASIS_MOLE,        1.9921766e-05,      0, L"acfm",    Quantity::StandardGasFlow},
    {BASIS_MOLE,        1.9921766e-05,      0, L"scfm",    Quantity::StandardGasFlow},
    {BASIS_MASS,        1.239326251e-05,    0, L"SCMH",    Quantity::StandardGasFlow},

    // Length; reference "m".
    {BASIS_MOLE,        CM,                 0, L"cm",      Quantity::Length},
    {BASIS_MOLE,        FT,                 0, L"ft",      Quantity::Length},
    {BASIS_MOLE,        IN,                 0, L"in",      Quantity::Length},
    {BASIS_MOLE,        M,                  0, L"m",       Quantity::Length},
    {BASIS_MOLE,        MM,                 0, L"mm",      Quantity::Length},
    {BASIS_MOLE,        MICRON,             0, L"micron",  Quantity::Length},
    {BASIS_MOLE,        UIN,                0, L"microinch", Quantity::Length},

    // Pressure; reference "pa". The gauge rows ("(g)" and "psig") carry the
    // factor of their absolute counterpart.
    {BASIS_MOLE,        ATM,                0, L"atm",     Quantity::Pressure},
    {BASIS_MOLE,        BAR,                0, L"bar",     Quantity::Pressure},
    {BASIS_MOLE,        PA,                 0, L"pa",      Quantity::Pressure},
    {BASIS_MOLE,        PSI,                0, L"psi",     Quantity::Pressure},
    {BASIS_MOLE,        PSI,                0, L"psia",    Quantity::Pressure},
    {BASIS_MOLE,        PSI,            GAUGE, L"psig",    Quantity::Pressure},
    {BASIS_MOLE,        INWATER,            0, L"in-water", Quantity::Pressure},
    {BASIS_MOLE,        MMWATER,            0, L"mm-water", Quantity::Pressure},
    {BASIS_MOLE,        KGSQCM,             0, L"kg/sqcm", Quantity::Pressure},
    {BASIS_MOLE,        TORR,               0, L"torr",    Quantity::Pressure},
    {BASIS_MOLE,        MBAR,               0, L"mbar(a)", Quantity::Pressure},
    {BASIS_MOLE,        MBAR,           GAUGE, L"mbar(g)", Quantity::Pressure},
    {BASIS_MOLE,        MMHG,               0, L"mm-Hg",   Quantity::Pressure},
    {BASIS_MOLE,        INHG,               0, L"in-Hg",   Quantity::Pressure},
    {BASIS_MOLE,        BAR,            GAUGE, L"bar(g)",  Quantity::Pressure},
    {BASIS_MOLE,        KGSQCM,         GAUGE, L"kg/sqcm(g)", Quantity::Pressure},
    {BASIS_MOLE,        KPA,                0, L"kPa",     Quantity::Pressure},
    {BASIS_MOLE,        INWATER,        GAUGE, L"in-water(g)", Quantity::Pressure},
    {BASIS_MOLE,        KPA,            GAUGE, L"kPa(g)",  Quantity::Pressure},

    // Time; reference "s".
    {BASIS_MOLE,        DAY,                0, L"day",     Quantity::Time},
    {BASIS_MOLE,        H,                  0, L"h",       Quantity::Time},
    {BASIS_MOLE,        S,                  0, L"s",       Quantity::Time},
    {BASIS_MOLE,        MIN,                0, L"min",     Quantity::Time},
    {BASIS_MOLE,        MONTH,              0, L"month",   Quantity::Time},
    {BASIS_MOLE,        YEAR,               0, L"year",    Quantity::Time},
    {BASIS_MOLE,        WEEK,               0, L"week",    Quantity::Time},

    // Dynamic viscosity; reference "N-s/sqm". "lb/ft-h" is a viscosity, not
    // a mass amount, so it carries the mole basis.
    {BASIS_MOLE,        CP,                 0, L"cp",      Quantity::Viscosity},
    {BASIS_MOLE,        LB / (FT * H),      0, L"lb/ft-h", Quantity::Viscosity},
    {BASIS_MOLE,        POISE,              0, L"poise",   Quantity::Viscosity},
    {BASIS_MOLE,        NSSQM,              0, L"N-s/sqm", Quantity::Viscosity},

    // Molar energy; reference "J/kmole".
    {BASIS_MOLE,        BTU / LBMOLE,       0, L"BTU/lbmol", Quantity::MolarEnergy},
    {BASIS_MOLE,        CAL / GMOLE,        0, L"cal/mole", Quantity::MolarEnergy},
    {BASIS_MOLE,        KCAL / GMOLE,       0, L"kcal/mole", Quantity::MolarEnergy},
    {BASIS_MOLE,        J / KMOLE,          0, L"J/kmole", Quantity::MolarEnergy},
    {BASIS_MOLE,        J / GMOLE,          0, L"J/mole",  Quantity::MolarEnergy},
    {BASIS_MOLE,        KJ / KMOLE,         0, L"kj/kmole", Quantity::MolarEnergy},
    {BASIS_MOLE,        GJ / KMOLE,         0, L"GJ/kmole", Quantity::MolarEnergy},
    {BASIS_MOLE,        KCAL / KMOLE,       0, L"kcal/kmole", Quantity::MolarEnergy},

    // Bed volume rate; reference "Bed Volume/s". The hourly rate is held
    // rounded to ten significant digits.
    {BASIS_MOLE,        0.0002777777778,    0, L"Bed Volume/h", Quantity::BedVolumeRate},
    {BASIS_MOLE,        BEDVOL / S,         0, L"Bed Volume/s", Quantity::BedVolumeRate},

    // Molar heat capacity; reference "J/kmole-K".
    {BASIS_MOLE,        J / (KMOLE * KELVIN),       0, L"J/kmole-K", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        BTU / (LBMOLE * RANKINE),   0, L"BTU/lbmole-R", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        CAL / (GMOLE * KELVIN),     0, L"cal/mole-K", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        KCAL / (GMOLE * KELVIN),    0, L"kcal/mole-K", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        PCU / (LBMOLE * KELVIN),    0, L"PCU/lbmole-K", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        KJ / (KMOLE * KELVIN),      0, L"KJ/kmole-K", Quantity::MolarHeatCapacity},
    {BASIS_MOLE,        KCAL / (KMOLE * KELVIN),    0, L"kcal/kmole-K", Quantity::MolarHeatCapacity},

    // Specific energy; reference "J/kg".
    {BASIS_PER_MASS,    J / G,              0, L"J/g",     Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    J / KG,             0, L"J/kg",    Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    KJ / KG,            0, L"KJ/kg",   Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    MEGAJ / KG,         0, L"Mega J/kg", Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    CAL / G,            0, L"cal/g",   Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    KCAL / KG,          0, L"kcal/Kg", Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    BTU / LB,           0, L"BTU/lb",  Quantity::SpecificEnergy},
    {BASIS_PER_MASS,    PCU / LB,           0, L"PCU/lb",  Quantity::SpecificEnergy},

    // Power; reference "J/s" (= "watt").
    {BASIS_MOLE,        BTU / H,            0, L"BTU/h",   Quantity::Power},
    {BASIS_MOLE,        J / H,              0, L"J/h",     Quantity::Power},
    {BASIS_MOLE,        J / MIN,            0, L"J/min",   Quantity::Power},
    {BASIS_MOLE,        J / S,              0, L"J/s",     Quantity::Power},
    {BASIS_MOLE,        KCAL / H,           0, L"kcal/h",  Quantity::Power},
    {BASIS_MOLE,        KCAL / MIN,         0, L"kcal/min", Quantity::Power},
    {BASIS_MOLE,        KCAL / S,           0, L"kcal/s",  Quantity::Power},
    {BASIS_MOLE,        KJ / H,             0, L"KJ/h",    Quantity::Power},
    {BASIS_MOLE,        KJ / MIN,           0, L"KJ/min",  Quantity::Power},
    {BASIS_MOLE,        KJ / S,             0, L"KJ/s",    Quantity::Power},
    {BASIS_MOLE,        KW,                 0, L"kw",      Quantity::Power},
    {BASIS_MOLE,        PCU / H,            0, L"PCU/h",   Quantity::Power},
    {BASIS_MOLE,        WATT,               0, L"watt",    Quantity::Power},
    {BASIS_MOLE,        HP,                 0, L"HP",      Quantity::Power},

    // Molar volume; reference "Cubic m/kmole".
    {BASIS_MOLE,        CUM / KMOLE,        0, L"Cubic m/kmole", Quantity::MolarVolume},
    {BASIS_MOLE,        CUFT / LBMOLE,      0, L"Cubic ft/lbmole", Quantity::MolarVolume},
    {BASIS_MOLE,        CC / GMOLE,         0, L"Cc/gmole", Quantity::MolarVolume},

    // Molar mass; reference "g/mol" (= kg/kmole).
    {BASIS_MOLE,        G / GMOLE,          0, L"g/mol",   Quantity::MolarMass},

    // Thermal conductivity; reference "watt/m-K".
    {BASIS_MOLE,        WATT / (M * KELVIN),                0, L"watt/m-K", Quantity::ThermalConductivity},
    {BASIS_MOLE,        BTU * FT / (H * SQFT * RANKINE),    0, L"BTU-ft/h-sqft-R", Quantity::ThermalConductivity},
    {BASIS_MOLE,        KCAL * M / (H * SQM * KELVIN),      0, L"kcal-m/h-sqm-K", Quantity::ThermalConductivity},
    {BASIS_MOLE,        BTU * IN / (H * SQFT * RANKINE),    0, L"BTU-in/h-sqft-R", Quantity::ThermalConductivity},
    {BASIS_MOLE,        CAL * CM / (S * SQCM * KELVIN),     0, L"cal-cm/s-sqcm-K", Quantity::ThermalConductivity},
    {BASIS_MOLE,        KW / (M * KELVIN),                  0, L"kw/m-K", Quantity::ThermalConductivity},

    // Heat transfer coefficient; reference "J/sqm-s-K".
    {BASIS_MOLE,        J / (SQM * S * KELVIN),             0, L"J/sqm-s-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        KJ / (SQM * S * KELVIN),            0, L"KJ/sqm-s-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        J / (SQM * H * KELVIN),             0, L"J/sqm-h-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        KJ / (SQM * H * KELVIN),            0, L"KJ/sqm-h-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        BTU / (SQFT * S * RANKINE),         0, L"BTU/sqft-s-R", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        BTU / (SQFT * H * RANKINE),         0, L"BTU/sqft-h-R", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        CAL / (SQCM * S * KELVIN),          0, L"cal/sqcm-s-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        KCAL / (SQM * S * KELVIN),          0, L"kcal/sqm-s-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        KCAL / (SQM * H * KELVIN),          0, L"kcal/sqm-h-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        PCU / (SQFT * H * KELVIN),          0, L"PCU/sqft-h-K", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        BTU / (SQFT * S * RANKINE),         0, L"BTU/sqft-s-F", Quantity::HeatTransferCoefficient},
    {BASIS_MOLE,        BTU / (SQFT * H * RANKINE),         0, L"BTU/sqft-h-F", Quantity::HeatTransferCoefficient},

    // Rotational speed; reference "Rad/s".
    {BASIS_MOLE,        REV / S,            0, L"Rev/s",   Quantity::RotationalSpeed},
    {BASIS_MOLE,        REV / MIN,          0, L"Rev/min", Quantity::RotationalSpeed},
    {BASIS_MOLE,        REV / H,            0, L"Rev/h",   Quantity::RotationalSpeed},
    {BASIS_MOLE,        RADIAN / S,         0, L"Rad/s",   Quantity::RotationalSpeed},
    {BASIS_MOLE,        RADIAN / MIN,       0, L"Rad/min", Quantity::RotationalSpeed},
    {BASIS_MOLE,        RADIAN / H,         0, L"Rad/h",   Quantity::RotationalSpeed},

    // Specific heat capacity; reference "J/kg-K".
    {BASIS_PER_MASS,    J / (KG * KELVIN),          0, L"J/kg-K", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    BTU / (LB * RANKINE),       0, L"BTU/lb-R", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    CAL / (G * KELVIN),         0, L"cal/g-K", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    KCAL / (G * KELVIN),        0, L"kcal/g-K", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    PCU / (LB * KELVIN),        0, L"PCU/lb-K", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    KJ / (KG * KELVIN),         0, L"KJ/kg-K", Quantity::SpecificHeatCapacity},
    {BASIS_PER_MASS,    KCAL / (KG * KELVIN),       0, L"kcal/kg-K", Quantity::SpecificHeatCapacity},

    // Angle; reference "Radian".
    {BASIS_MOLE,        RADIAN,             0, L"Radian",  Quantity::Angle},
    {BASIS_MOLE,        DEGREE,             0, L"Degree",  Quantity::Angle},

    // Reciprocal length; reference "1/m". "1/ft" and "1/in" are held rounded
    // here; these are the rows that lookups find (see the repeats below).
    {BASIS_MOLE,        1 / CM,             0, L"1/cm",    Quantity::ReciprocalLength},
    {BASIS_MOLE,        3.2808399,          0, L"1/ft",    Quantity::ReciprocalLength},
    {BASIS_MOLE,        39.370079,          0, L"1/in",    Quantity::ReciprocalLength},
    {BASIS_MOLE,        1 / M,              0, L"1/m",     Quantity::ReciprocalLength},
    {BASIS_MOLE,        1 / MM,             0, L"1/mm",    Quantity::ReciprocalLength},

    // Volume flux; reference "Cubic m/sqm-s".
    {BASIS_VOLUME,      CUFT / (SQFT * H),      0, L"Cubic ft/sqft-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUFT / (SQFT * MIN),    0, L"Cubic ft/sqft-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUFT / (SQFT * S),      0, L"Cubic ft/sqft-s", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQM * H),        0, L"Cubic m/sqm-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQM * MIN),      0, L"Cubic m/sqm-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQM * S),        0, L"Cubic m/sqm-s", Quantity::VolumeFlux},
    {BASIS_VOLUME,      GAL / (SQFT * H),       0, L"gal/sqft-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      GAL / (SQFT * MIN),     0, L"gal/sqft-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      GAL / (SQFT * S),       0, L"gal/sqft-s", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQCM * H),     0, L"liter/sqcm-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQCM * MIN),   0, L"liter/sqcm-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQCM * S),     0, L"liter/sqcm-s", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQM * H),      0, L"liter/sqm-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQM * MIN),    0, L"liter/sqm-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      LITER / (SQM * S),      0, L"liter/sqm-s", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQCM * H),       0, L"Cubic m/sqcm-h", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQCM * MIN),     0, L"Cubic m/sqcm-min", Quantity::VolumeFlux},
    {BASIS_VOLUME,      CUM / (SQCM * S),       0, L"Cubic m/sqcm-s", Quantity::VolumeFlux},

    // Length per mass; reference "m/kg". Not an amount of material, so these
    // carry the mole basis.
    {BASIS_MOLE,        M / KG,             0, L"m/kg",    Quantity::LengthPerMass},
    {BASIS_MOLE,        CM / G,             0, L"cm/gr",   Quantity::LengthPerMass},
    {BASIS_MOLE,        IN / LB,            0, L"in/lb",   Quantity::LengthPerMass},
    {BASIS_MOLE,        FT / LB,            0, L"ft/lb",   Quantity::LengthPerMass},

    // Mass flux; reference "kg/sqm-s".
    {BASIS_MASS,        KG / (SQM * H),         0, L"kg/sqm-h", Quantity::MassFlux},
    {BASIS_MASS,        KG / (SQM * MIN),       0, L"kg/sqm-min", Quantity::MassFlux},
    {BASIS_MASS,        KG / (SQM * S),         0, L"kg/sqm-s", Quantity::MassFlux},
    {BASIS_MASS,        KG / (SQM * WEEK),      0, L"kg/sqm-week", Quantity::MassFlux},
    {BASIS_MASS,        LB / (SQFT * H),        0, L"lb/sqft-h", Quantity::MassFlux},
    {BASIS_MASS,        LB / (SQFT * MIN),      0, L"lb/sqft-min", Quantity::MassFlux},
    {BASIS_MASS,        LB / (SQFT * S),        0, L"lb/sqft-s", Quantity::MassFlux},
    {BASIS_MASS,        LB / (SQFT * WEEK),     0, L"lb/sqft-week", Quantity::MassFlux},

    // Frequency; reference "/s".
    {BASIS_MOLE,        1 / H,              0, L"/h",      Quantity::Frequency},
    {BASIS_MOLE,        1 / MIN,            0, L"/min",    Quantity::Frequency},
    {BASIS_MOLE,        1 / S,              0, L"/s",      Quantity::Frequency},

    // Velocity; reference "m/s".
    {BASIS_MOLE,        M / S,              0, L"m/s",     Quantity::Velocity},
    {BASIS_MOLE,        M / H,              0, L"m/h",     Quantity::Velocity},
    {BASIS_MOLE,        CM / S,             0, L"cm/s",    Quantity::Velocity},
    {BASIS_MOLE,        CM / H,             0, L"cm/h",    Quantity::Velocity},
    {BASIS_MOLE,        IN / S,             0, L"in/s",    Quantity::Velocity},
    {BASIS_MOLE,        IN / H,             0, L"in/h",    Quantity::Velocity},
    {BASIS_MOLE,        FT / S,             0, L"ft/s",    Quantity::Velocity},
    {BASIS_MOLE,        FT / H,             0, L"ft/h",    Quantity::Velocity},

    // Force; reference "N".
    {BASIS_MOLE,        N,                  0, L"N",       Quantity::Force},
    {BASIS_MOLE,        KN,                 0, L"kN",      Quantity::Force},
    {BASIS_MOLE,        KGF,                0, L"kgf",     Quantity::Force},
    {BASIS_MOLE,        LBF,                0, L"lbf",     Quantity::Force},

    // Force per length; reference "N/m".
    {BASIS_MOLE,        KGF / CM,           0, L"kgf/cm",  Quantity::ForcePerLength},
    {BASIS_MOLE,        KGF / M,            0, L"kgf/m",   Quantity::ForcePerLength},
    {BASIS_MOLE,        KN / M,             0, L"kN/m",    Quantity::ForcePerLength},
    {BASIS_MOLE,        LBF / FT,           0, L"lbf/ft",  Quantity::ForcePerLength},
    {BASIS_MOLE,        LBF / IN,           0, L"lbf/in",  Quantity::ForcePerLength},
    {BASIS_MOLE,        N / CM,             0, L"N/cm",    Quantity::ForcePerLength},
    {BASIS_MOLE,        N / M,              0, L"N/m",     Quantity::ForcePerLength},

    // Reciprocal length again, at full precision. Lookups never reach these
    // rows: the earlier rows of the same names are found first.
    {BASIS_MOLE,        1 / M,              0, L"1/m",     Quantity::ReciprocalLength},
    {BASIS_MOLE,        1 / CM,             0, L"1/cm",    Quantity::ReciprocalLength},
    {BASIS_MOLE,        1 / IN,             0, L"1/in",    Quantity::ReciprocalLength},
    {BASIS_MOLE,        1 / FT,             0, L"1/ft",    Quantity::ReciprocalLength},

    // Currencies. The catalogue holds no exchange rates: every currency code
    // (also "kyen" beside "yen") is a money unit of factor 1, so a number
    // converted from one currency into another keeps its value. Each code
    // has the same 23 rows; the factors are rounded reciprocals of the sizes
    // above (money per kg, per kmole, per Cubic m, per J, per s).
#define TAVROLIN_CURRENCY_ROWS(CODE)                               \
    {BASIS_PER_MASS,    1000,               0, CODE L"/g", Quantity::CurrencyPerMass},      \
    {BASIS_PER_MASS,    1,                  0, CODE L"/kg", Quantity::CurrencyPerMass},     \
    {BASIS_PER_MASS,    2.2046226,          0, CODE L"/lb", Quantity::CurrencyPerMass},     \
    {BASIS_MOLE,        1000,               0, CODE L"/gmole", Quantity::CurrencyPerMole},  \
    {BASIS_MOLE,        1,                  0, CODE L"/kmole", Quantity::CurrencyPerMole},  \
    {BASIS_MOLE,        2.2046226,          0, CODE L"/lbmole", Quantity::CurrencyPerMole}, \
    {BASIS_PER_VOLUME,  264.17211,          0, CODE L"/gal", Quantity::CurrencyPerVolume},  \
    {BASIS_PER_VOLUME,  1000,               0, CODE L"/liter", Quantity::CurrencyPerVolume},\
    {BASIS_MOLE,        0.00094781708,      0, CODE L"/BTU", Quantity::CurrencyPerEnergy},  \
    {BASIS_MOLE,        0.2388459,          0, CODE L"/cal", Quantity::CurrencyPerEnergy},  \
    {BASIS_MOLE,        1,                  0, CODE L"/J", Quantity::CurrencyPerEnergy},    \
    {BASIS_MOLE,        0.0002388459,       0, CODE L"/kcal", Quantity::CurrencyPerEnergy}, \
    {BASIS_MOLE,        0.001,              0, CODE L"/KJ", Quantity::CurrencyPerEnergy},   \
    {BASIS_MOLE,        2.777777777e-07,    0, CODE L"/kwh", Quantity::CurrencyPerEnergy},  \
    {BASIS_MOLE,        0.73756218,         0, CODE L"/ft-lb", Quantity::CurrencyPerEnergy},\
    {BASIS_MOLE,        1,                  0, CODE,       Quantity::Currency},             \
    {BASIS_MOLE,        1.157407407e-05,    0, CODE L"/day", Quantity::CurrencyPerTime},    \
    {BASIS_MOLE,        0.0002777777778,    0, CODE L"/h", Quantity::CurrencyPerTime},      \
    {BASIS_MOLE,        0.01666666667,      0, CODE L"/min", Quantity::CurrencyPerTime},    \
    {BASIS_MOLE,        3.802570538e-07,    0, CODE L"/month", Quantity::CurrencyPerTime},  \
    {BASIS_MOLE,        1,                  0, CODE L"/s", Quantity::CurrencyPerTime},      \
    {BASIS_MOLE,        1.653439153e-06,    0, CODE L"/week", Quantity::CurrencyPerTime},   \
    {BASIS_MOLE,        3.168808781e-08,    0, CODE L"/year", Quantity::CurrencyPerTime}

    TAVROLIN_CURRENCY_ROWS(L"USD"),
    TAVROLIN_CURRENCY_ROWS(L"BFr"),
    TAVROLIN_CURRENCY_ROWS(L"DM"),
    TAVROLIN_CURRENCY_ROWS(L"FFr"),
    TAVROLIN_CURRENCY_ROWS(L"SFr"),
    TAVROLIN_CURRENCY_ROWS(L"GBP"),
    TAVROLIN_CURRENCY_ROWS(L"yen"),
    TAVROLIN_CURRENCY_ROWS(L"SEK"),
    TAVROLIN_CURRENCY_ROWS(L"euro"),
    TAVROLIN_CURRENCY_ROWS(L"kyen"),
    TAVROLIN_CURRENCY_ROWS(L"INR"),
    TAVROLIN_CURRENCY_ROWS(L"Yuan"),
    TAVROLIN_CURRENCY_ROWS(L"RUB"),
    TAVROLIN_CURRENCY_ROWS(L"BRL"),
#undef TAVROLIN_CURRENCY_ROWS
};

// clang-format on

// ---- Compile-time checks of the table's shape ------------------------------

namespace {

constexpr std::size_t CURRENCY_ROWS_FIRST = 268;  // rows before this are not money
constexpr std::size_t CURRENCY_ROWS_PER_CODE = 23;
constexpr std::size_t CURRENCY_CODE_COUNT = 14;

constexpr bool sameName(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr wchar_t foldAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

constexpr bool sameNameNoCase(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && foldAscii(*a) == foldAscii(*b)) ++a, ++b;
    return foldAscii(*a) == foldAscii(*b);
}

constexpr std::int32_t rowNamed(const wchar_t* name) {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        if (sameName(UnitCatalogue[i].name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The rows that measure pressure above the atmosphere.
constexpr std::int32_t GAUGE_ROWS[] = {
    rowNamed(L"psig"),       rowNamed(L"mbar(g)"),     rowNamed(L"bar(g)"),
    rowNamed(L"kg/sqcm(g)"), rowNamed(L"in-water(g)"), rowNamed(L"kPa(g)"),
};

constexpr bool allRowsNamedAndPositive() {
    for (const UnitDef& row : UnitCatalogue) {
        if (row.name == nullptr || row.name[0] == 0 || !(row.factor > 0)) return false;
        if (row.basis < BASIS_MASS || row.basis > BASIS_PER_VOLUME) return false;
    }
    return true;
}

constexpr std::size_t countBasis(UnitBasis basis) {
    std::size_t n = 0;
    for (const UnitDef& row : UnitCatalogue) n += row.basis == basis;
    return n;
}

constexpr bool isGauge(std::int32_t index) {
    for (std::int32_t g : GAUGE_ROWS) {
        if (g == index) return true;
    }
    return false;
}

constexpr bool gaugeRowsPresent() {
    for (std::int32_t g : GAUGE_ROWS) {
        if (g < 0) return false;
    }
    return true;
}

// Only "C", "F" and the gauge rows carry an offset; gauge rows hold 1 atm.
constexpr bool offsetsOnlyWhereExpected() {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const UnitDef& row = UnitCatalogue[i];
        if (isGauge(static_cast<std::int32_t>(i))) {
            if (row.offset != ATM || row.basis != BASIS_MOLE) return false;
        } else if (sameName(row.name, L"C") || sameName(row.name, L"F")) {
            if (row.offset == 0) return false;
        } else if (row.offset != 0) {
            return false;
        }
    }
    return true;
}

constexpr bool startsWithCurrencyCode(const wchar_t* name) {
    constexpr const wchar_t* codes[] = {L"USD", L"BFr", L"DM",   L"FFr", L"SFr", L"GBP",  L"yen",
                                        L"SEK", L"euro", L"kyen", L"INR", L"Yuan", L"RUB", L"BRL"};
    for (const wchar_t* code : codes) {
        const wchar_t* p = name;
        const wchar_t* c = code;
        while (*c != 0 && *p == *c) ++p, ++c;
        if (*c == 0 && (*p == 0 || *p == L'/')) return true;
    }
    return false;
}

constexpr bool currenciesLastAndOnlyThere() {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        if (startsWithCurrencyCode(UnitCatalogue[i].name) != (i >= CURRENCY_ROWS_FIRST)) return false;
    }
    return true;
}

// Every reference unit is a row of factor 1 and offset 0.
constexpr bool referenceRowsAreUnity() {
    constexpr const wchar_t* references[] = {
        L"K",         L"Cubic m",    L"kg",        L"kmole",         L"J",        L"Square m",
        L"Cubic m/s", L"kg/Cubic m", L"g/liter",   L"kmole/Cubic m", L"gmole/Liter",
        L"kg/s",      L"kmole/s",    L"m",         L"pa",            L"s",        L"N-s/sqm",
        L"J/kmole",   L"Bed Volume/s", L"J/kmole-K", L"J/kg",        L"J/s",      L"watt",
        L"Cubic m/kmole", L"g/mol",  L"watt/m-K",  L"J/sqm-s-K",     L"Rad/s",    L"J/kg-K",
        L"Radian",    L"1/m",        L"Cubic m/sqm-s", L"m/kg",      L"kg/sqm-s", L"/s",
        L"m/s",       L"N",          L"N/m",       L"percent",       L"bed volume", L"g-force",
        L"kg/kg",     L"USD/kg",     L"USD/kmole", L"USD/J",         L"USD",      L"USD/s",
    };
    for (const wchar_t* name : references) {
        const std::int32_t i = rowNamed(name);
        if (i < 0 || UnitCatalogue[i].factor != 1 || UnitCatalogue[i].offset != 0) return false;
    }
    return true;
}

// Distinct names among the rows before the currencies, without regard to
// letter case. (The currency rows are distinct by construction: one code
// and one suffix each.)
constexpr std::size_t countDistinctUnitNames() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < CURRENCY_ROWS_FIRST; ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) {
            seen = sameNameNoCase(UnitCatalogue[i].name, UnitCatalogue[j].name);
        }
        n += !seen;
    }
    return n;
}

static_assert(allRowsNamedAndPositive(), "every row has a name, a basis 1..5 and a factor > 0");
static_assert(countBasis(BASIS_MASS) == 36);
static_assert(countBasis(BASIS_MOLE) == 429);
static_assert(countBasis(BASIS_VOLUME) == 40);
static_assert(countBasis(BASIS_PER_MASS) == 57);
static_assert(countBasis(BASIS_PER_VOLUME) == 28);
static_assert(CURRENCY_ROWS_FIRST + CURRENCY_ROWS_PER_CODE * CURRENCY_CODE_COUNT == UNIT_COUNT);
static_assert(currenciesLastAndOnlyThere(), "268 unit rows, then the 322 currency rows");
static_assert(sameName(UnitCatalogue[CURRENCY_ROWS_FIRST].name, L"USD/g"));
static_assert(sameName(UnitCatalogue[UNIT_COUNT - 1].name, L"BRL/year"));
static_assert(gaugeRowsPresent());
static_assert(offsetsOnlyWhereExpected(), "offsets on C, F and the six gauge rows only");
static_assert(UnitCatalogue[rowNamed(L"C")].offset == 273.15);
static_assert(referenceRowsAreUnity());
static_assert(countDistinctUnitNames() == 264, "four names repeat; all others are unique");
// The repeated reciprocal lengths sit just before the currencies, at full
// precision; the earlier rows of the same names are the rounded ones.
static_assert(sameName(UnitCatalogue[CURRENCY_ROWS_FIRST - 4].name, L"1/m"));
static_assert(UnitCatalogue[CURRENCY_ROWS_FIRST - 2].factor == 39.37007874015748);
static_assert(UnitCatalogue[CURRENCY_ROWS_FIRST - 1].factor == 3.280839895013123);
static_assert(UnitCatalogue[rowNamed(L"1/ft")].factor == 3.2808399);
static_assert(UnitCatalogue[rowNamed(L"1/in")].factor == 39.370079);

// The quantity column: the rows before the currencies come in one block per
// quantity (the repeated reciprocal lengths aside), every quantity has rows,
// the money quantities hold exactly the currency rows, and the rows of one
// quantity share one basis code (except the standard gas flows, where
// "SCMH" carries the mass basis).
constexpr bool isMoney(Quantity q) { return q >= Quantity::Currency; }

constexpr bool quantitiesInBlocks() {
    constexpr std::size_t repeatsFirst = CURRENCY_ROWS_FIRST - 4;
    bool closed[QUANTITY_COUNT] = {};
    for (std::size_t i = 1; i < repeatsFirst; ++i) {
        const Quantity before = UnitCatalogue[i - 1].quantity;
        const Quantity q = UnitCatalogue[i].quantity;
        if (q == before) continue;
        closed[static_cast<std::size_t>(before)] = true;
        if (closed[static_cast<std::size_t>(q)]) return false;
    }
    for (std::size_t i = repeatsFirst; i < CURRENCY_ROWS_FIRST; ++i) {
        if (UnitCatalogue[i].quantity != Quantity::ReciprocalLength) return false;
    }
    return true;
}

constexpr bool everyQuantityHasRows() {
    for (std::size_t q = 0; q < QUANTITY_COUNT; ++q) {
        bool found = false;
        for (const UnitDef& row : UnitCatalogue) found = found || static_cast<std::size_t>(row.quantity) == q;
        if (!found) return false;
    }
    return true;
}

constexpr bool moneyOnlyInCurrencyRows() {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        if (isMoney(UnitCatalogue[i].quantity) != (i >= CURRENCY_ROWS_FIRST)) return false;
    }
    return true;
}

constexpr bool oneBasisPerQuantity() {
    for (const UnitDef& row : UnitCatalogue) {
        if (row.quantity == Quantity::StandardGasFlow) continue;
        for (const UnitDef& other : UnitCatalogue) {
            if (other.quantity == row.quantity && other.basis != row.basis) return false;
        }
    }
    return true;
}

static_assert(quantitiesInBlocks(), "the rows of a quantity stand together");
static_assert(everyQuantityHasRows());
static_assert(moneyOnlyInCurrencyRows());
static_assert(oneBasisPerQuantity());
static_assert(UnitCatalogue[rowNamed(L"psig")].quantity == Quantity::Pressure);
static_assert(UnitCatalogue[rowNamed(L"kg/h")].quantity == Quantity::MassFlowRate);
static_assert(UnitCatalogue[rowNamed(L"BRL/year")].quantity == Quantity::CurrencyPerTime);

}  // namespace

bool isGaugeRow(std::int32_t index) { return isGauge(index); }

}  // namespace tavrolin
