// userToInternal and internalToUser: the linear step, gauge pressures against
// the host's ambient pressure, the basis step, pass-through names and the
// message for a unit the catalogue lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/HostServices.h"
#include "support/MessageRecorder.h"
#include "tavrolin/HostApp.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

using test::MessageRecorder;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const CString USER_LEAD_IN = L"Could not convert user units to internal units.  Unit String = ";
const CString INTERNAL_LEAD_IN = L"Could not convert internal units to user units.  Unit String = ";

CString quoted(const CString& lead, const CString& unit) { return lead + L"\"" + unit + L"\""; }

// A host whose ambient pressure the test sets; current while it lives.
class AmbientPressure {
public:
    explicit AmbientPressure(double pa) {
        m_app.m_atmosphericPressure = pa;
        EXPECT_EQ(hostApp(), &m_app) << "another host application object is current";
    }
    void set(double pa) { m_app.m_atmosphericPressure = pa; }

private:
    CHostApp m_app;
};

// ---- Worked examples -----------------------------------------------------

TEST(Conversion, WorkedExamplesGiveTheirExactDoubles) {
    MessageRecorder messages;
    const double kelvin = userToInternal(L"F", 100, 1, 1);
    EXPECT_EQ(kelvin, 310.9277777777778);
    EXPECT_EQ(internalToUser(L"C", kelvin, 1, 1), 37.77777777777783);

    {
        AmbientPressure ambient(101325);
        const double pa = userToInternal(L"psig", 14.7, 1, 1);
        EXPECT_EQ(pa, 202677.93231);
        EXPECT_EQ(internalToUser(L"bar(g)", pa, 1, 1), 1.0135293231);
        EXPECT_EQ(internalToUser(L"bar", pa, 1, 1), 2.0267793231);
    }
    {
        AmbientPressure ambient(100000);
        const double pa = userToInternal(L"psig", 14.7, 1, 1);
        EXPECT_EQ(pa, 201352.93231);
        EXPECT_EQ(internalToUser(L"bar(g)", pa, 1, 1), 1.0135293231);
        EXPECT_EQ(internalToUser(L"bar", pa, 1, 1), 2.0135293231);
    }

    EXPECT_EQ(userToInternal(L"kg", 10, 2, 1), 5.0);
    EXPECT_DOUBLE_EQ(internalToUser(L"g", 5, 2, 1), 10000.0);
    EXPECT_DOUBLE_EQ(userToInternal(L"liter", 10, 1, 5), 0.05);
    EXPECT_DOUBLE_EQ(internalToUser(L"liter", 0.05, 1, 5), 10.0);
    EXPECT_TRUE(messages.messages().empty());
}

// ---- The basis step ------------------------------------------------------

enum Direction { TO_INTERNAL, TO_USER };

struct BasisCase {
    Direction direction;
    const wchar_t* unit;
    double value;
    double molarMass;
    double molarDensity;
    double expected;  // NaN: the result must be NaN
};

double run(Direction d, const CString& unit, double value, double molarMass, double molarDensity) {
    return d == TO_INTERNAL ? userToInternal(unit, value, molarMass, molarDensity)
                            : internalToUser(unit, value, molarMass, molarDensity);
}

// userToInternal takes the step only for a parameter > 0; internalToUser
// skips it only for zero of either sign.
const BasisCase BASIS_CASES[] = {
    // 1. Each basis code with positive parameters, both directions.
    {TO_INTERNAL, L"kg", 10, 2, 5, 5},            // mass -> kmole
    {TO_USER, L"kg", 5, 2, 5, 10},
    {TO_INTERNAL, L"liter", 10, 2, 5, 0.05},      // volume -> kmole
    {TO_USER, L"liter", 0.05, 2, 5, 10},
    {TO_INTERNAL, L"J/kg", 10, 2, 5, 20},         // per mass -> per kmole
    {TO_USER, L"J/kg", 20, 2, 5, 10},
    {TO_INTERNAL, L"USD/liter", 10, 2, 5, 2000},  // per volume -> per kmole
    {TO_USER, L"USD/liter", 2000, 2, 5, 10},
    {TO_INTERNAL, L"kmole", 10, 2, 5, 10},        // mole basis: no step
    {TO_USER, L"J/kmole", 10, 2, 5, 10},
    {TO_INTERNAL, L"kg", 10, 1, 5, 10},           // mass ignores the density
    {TO_INTERNAL, L"liter", 10, 2, 1, 0.01},      // volume ignores the mass
    // 2. Negative parameters: ignored going in, applied coming out.
    {TO_INTERNAL, L"kg", 10, -2, 5, 10},
    {TO_USER, L"kg", 10, -2, 5, -20},
    {TO_INTERNAL, L"liter", 10, 2, -5, 0.01},
    {TO_USER, L"liter", 0.01, 2, -5, -2},
    {TO_INTERNAL, L"J/kg", 10, -2, 5, 10},
    {TO_USER, L"J/kg", 10, -2, 5, -5},
    {TO_INTERNAL, L"USD/liter", 10, 2, -5, 10000},
    {TO_USER, L"USD/liter", 10000, 2, -5, -50},
    // 3. Zero of either sign: no step in either direction.
    {TO_INTERNAL, L"kg", 10, 0.0, 5, 10},
    {TO_INTERNAL, L"kg", 10, -0.0, 5, 10},
    {TO_USER, L"kg", 10, 0.0, 5, 10},
    {TO_USER, L"kg", 10, -0.0, 5, 10},
    {TO_INTERNAL, L"liter", 10, 2, 0.0, 0.01},
    {TO_USER, L"liter", 0.01, 2, -0.0, 10},
    {TO_INTERNAL, L"J/kg", 10, -0.0, 5, 10},
    {TO_USER, L"USD/liter", 10, 2, 0.0, 0.01},
    // 4. NaN parameters: ignored going in, applied (so NaN) coming out.
    {TO_INTERNAL, L"kg", 10, NaN, 5, 10},
    {TO_USER, L"kg", 10, NaN, 5, NaN},
    {TO_INTERNAL, L"liter", 10, 2, NaN, 0.01},
    {TO_USER, L"liter", 0.01, 2, NaN, NaN},
    // 5. The run's parameters, 1.0 and 1.0, change nothing.
    {TO_INTERNAL, L"lb", 1, 1, 1, 0.4535924},
    {TO_USER, L"Cubic ft", 0.02831684, 1, 1, 1},
};

TEST(ConversionBasis, ScalesByMolarMassAndDensityPerDirection) {
    MessageRecorder messages;
    int n = 0;
    for (const BasisCase& c : BASIS_CASES) {
        SCOPED_TRACE("case " + std::to_string(++n));
        const double got = run(c.direction, c.unit, c.value, c.molarMass, c.molarDensity);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_DOUBLE_EQ(got, c.expected);
        }
    }
    EXPECT_TRUE(messages.messages().empty());
}

// For every row and positive parameters the directions undo one another.
TEST(ConversionBasis, DirectionsAreInversesForEveryRow) {
    MessageRecorder messages;
    for (const UnitDef& row : UnitCatalogue) {
        SCOPED_TRACE(CString(row.name).toUtf8());
        for (double v : {-3.5, 0.0, 1.0, 1234.5678}) {
            const double internal = userToInternal(row.name, v, 2.5, 7.0);
            const double back = internalToUser(row.name, internal, 2.5, 7.0);
            EXPECT_NEAR(back, v, 1e-9 * std::fmax(1.0, std::fabs(v)));
        }
    }
    EXPECT_TRUE(messages.messages().empty());
}

// ---- Gauge pressures -----------------------------------------------------

TEST(ConversionGauge, ZeroGaugeIsTheAmbientPressure) {
    AmbientPressure ambient(90000);
    for (const wchar_t* gauge :
         {L"psig", L"mbar(g)", L"bar(g)", L"kg/sqcm(g)", L"in-water(g)", L"kPa(g)", L"PSIG", L"Bar(G)"}) {
        SCOPED_TRACE(CString(gauge).toUtf8());
        EXPECT_EQ(userToInternal(gauge, 0, 1, 1), 90000.0);
        EXPECT_EQ(internalToUser(gauge, 90000, 1, 1), 0.0);
    }
    // Absolute rows keep their own zero.
    EXPECT_EQ(userToInternal(L"psia", 0, 1, 1), 0.0);
    EXPECT_EQ(userToInternal(L"atm", 1, 1, 1), 101325.0);
}

TEST(ConversionGauge, AmbientPressureIsReadAtEveryCall) {
    AmbientPressure ambient(101325);
    const double pa = 6894.7573 * 14.7;
    // At one standard atmosphere a gauge row converts as its stored offset says.
    const UnitDef& psig = UnitCatalogue[findUnitIndex(L"psig")];
    EXPECT_EQ(userToInternal(L"PSIG", 14.7, 1, 1), psig.factor * 14.7 + psig.offset);
    ambient.set(100000);
    EXPECT_EQ(userToInternal(L"PsIg", 14.7, 1, 1), pa + 100000);
    EXPECT_DOUBLE_EQ(internalToUser(L"psig", pa + 100000, 1, 1), 14.7);
    ambient.set(0);
    EXPECT_EQ(userToInternal(L"psig", 14.7, 1, 1), pa);
}

TEST(ConversionGauge, GaugeToGaugeIgnoresTheAmbientPressure) {
    for (double pa : {101325.0, 100000.0, 85000.0}) {
        AmbientPressure ambient(pa);
        SCOPED_TRACE(pa);
        EXPECT_NEAR(internalToUser(L"kPa(g)", userToInternal(L"bar(g)", 1, 1, 1), 1, 1), 100, 1e-9);
        EXPECT_NEAR(internalToUser(L"mbar(g)", userToInternal(L"kg/sqcm(g)", 1, 1, 1), 1, 1),
                    980.665, 1e-9);
        // Gauge to absolute shifts with the ambient pressure.
        EXPECT_NEAR(internalToUser(L"kPa", userToInternal(L"kPa(g)", 0, 1, 1), 1, 1), pa / 1000,
                    1e-9);
    }
}

// ---- The sentinel, NaN and values near it ----------------------------------

TEST(ConversionSentinel, NoValuePassesEveryUnitWithoutAMessage) {
    MessageRecorder messages;
    AmbientPressure ambient(90000);
    for (const wchar_t* unit : {L"kg", L"F", L"psig", L"liter", L"USD/lb", L"", L"no such unit",
                                L"% max", L"Vessel-Volume", L"Bed Volume"}) {
        SCOPED_TRACE(CString(unit).toUtf8());
        for (double molarMass : {2.0, 0.0, -2.0}) {
            EXPECT_EQ(userToInternal(unit, NO_VALUE, molarMass, 5), NO_VALUE);
            EXPECT_EQ(internalToUser(unit, NO_VALUE, molarMass, 5), NO_VALUE);
        }
    }
    EXPECT_TRUE(messages.messages().empty());
}

TEST(ConversionSentinel, OnlyTheExactSentinelIsLeftAlone) {
    MessageRecorder messages;
    const double below = std::nextafter(NO_VALUE, 0.0);
    const double above = std::nextafter(NO_VALUE, 2 * NO_VALUE);
    EXPECT_EQ(userToInternal(L"g", below, 1, 1), below * 0.001);
    EXPECT_EQ(internalToUser(L"g", above, 1, 1), above / 0.001);
    EXPECT_EQ(userToInternal(L"kg", 1e35 * 2, 2, 1), 1e35);
    EXPECT_TRUE(std::isnan(userToInternal(L"kg", NaN, 1, 1)));
    EXPECT_TRUE(std::isnan(internalToUser(L"C", NaN, 1, 1)));
    EXPECT_TRUE(messages.messages().empty());
}

// ---- Pass-through names and missing units ----------------------------------

struct NameCase {
    Direction direction;
    const wchar_t* unit;
    bool message;  // the direction's message, with the name as passed
};

TEST(ConversionNames, PassThroughAndMissingUnitsReturnTheValue) {
    const NameCase cases[] = {
        {TO_INTERNAL, L"", false},
        {TO_USER, L"", false},
        {TO_INTERNAL, L"Vessel-Volume", false},
        {TO_INTERNAL, L"VESSEL-volume", false},
        {TO_USER, L"vessel-VOLUME", false},
        {TO_INTERNAL, L"Bed Volume", false},
        {TO_INTERNAL, L"bed VOLUME", false},
        {TO_USER, L"Bed Volume", false},  // the row "bed volume": factor 1
        {TO_INTERNAL, L"% max", false},
        {TO_INTERNAL, L"% MAX", false},
        {TO_USER, L"% max", true},  // no pass-through in this direction, no row
        {TO_INTERNAL, L"Furlong/Fortnight", true},
        {TO_USER, L"Furlong/Fortnight", true},
        {TO_INTERNAL, L"kg ", true},  // nothing trimmed
        {TO_USER, L" Vessel-Volume", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(CString(c.unit).toUtf8() + (c.direction == TO_INTERNAL ? " in" : " out"));
        MessageRecorder messages;
        EXPECT_EQ(run(c.direction, c.unit, 7.25, 2, 5), 7.25);
        if (c.message) {
            const CString& lead = c.direction == TO_INTERNAL ? USER_LEAD_IN : INTERNAL_LEAD_IN;
            ASSERT_EQ(messages.messages().size(), 1u);
            EXPECT_EQ(messages.messages()[0], quoted(lead, c.unit));
        } else {
            EXPECT_TRUE(messages.messages().empty());
        }
    }
}

TEST(ConversionNames, EveryFailingCallShowsItsOwnMessage) {
    MessageRecorder messages;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(userToInternal(L"MiXeD", -1.5, 1, 1), -1.5);
    EXPECT_EQ(messages.count(quoted(USER_LEAD_IN, L"MiXeD")), 3u);
    EXPECT_EQ(messages.messages().size(), 3u);
    EXPECT_EQ(messages.messages()[0],
              L"Could not convert user units to internal units.  Unit String = \"MiXeD\"");
}

TEST(ConversionNames, UnitsAreFoundInAnyCase) {
    MessageRecorder messages;
    EXPECT_EQ(userToInternal(L"KG", 10, 2, 1), 5.0);
    EXPECT_EQ(internalToUser(L"KCAL/KG", 4186.8, 1, 1), 1.0);
    EXPECT_EQ(userToInternal(L"cUBIC m", 3, 1, 1), 3.0);
    EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
}  // namespace tavrolin
