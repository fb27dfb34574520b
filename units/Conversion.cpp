// The two directions between a user unit and internal units: the linear step
// of the catalogue row, the gauge-pressure rule and the basis step that puts
// mass- and volume-based amounts on a molar footing.
#include "units/Conversion.h"

#include <cstdint>

#include "host/HostServices.h"
#include "tavrolin/MessageBox.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

bool isNamed(const CString& unit, const wchar_t* name) { return unit.CompareNoCase(name) == 0; }

// The offset of the row at `index`: the host's ambient pressure, read afresh,
// for a gauge row; the row's own offset otherwise.
double offsetOf(std::int32_t index) {
    return isGaugeRow(index) ? getAtmosphericPressure() : UnitCatalogue[index].offset;
}

void reportMissingUnit(const wchar_t* leadIn, const CString& unit) {
    CString text(leadIn);
    text += L'"';
    text += unit;
    text += L'"';
    AfxMessageBox(text, MB_OK, 0);
}

}  // namespace

// The basis step tests its parameter with "> 0": zero of either sign, a
// negative number and NaN all leave the value unchanged.
double userToInternal(const CString& unit, double value, double molarMass, double molarDensity) {
    if (value == NO_VALUE) return value;
    if (unit.IsEmpty() || isNamed(unit, L"Vessel-Volume") || isNamed(unit, L"Bed Volume") ||
        isNamed(unit, L"% max")) {
        return value;
    }
    const std::int32_t index = findUnitIndex(unit);
    if (index < 0) {
        reportMissingUnit(L"Could not convert user units to internal units.  Unit String = ", unit);
        return value;
    }
    const UnitDef& row = UnitCatalogue[index];
    double x = row.factor * value + offsetOf(index);
    switch (row.basis) {
        case BASIS_MASS:
            if (molarMass > 0) x /= molarMass;
            break;
        case BASIS_VOLUME:
            if (molarDensity > 0) x *= molarDensity;
            break;
        case BASIS_PER_MASS:
            if (molarMass > 0) x *= molarMass;
            break;
        case BASIS_PER_VOLUME:
            if (molarDensity > 0) x /= molarDensity;
            break;
        default:
            break;
    }
    return x;
}

// The basis step here tests its parameter with "!= 0": only zero of either
// sign skips it; a negative number or NaN is applied.
double internalToUser(const CString& unit, double value, double molarMass, double molarDensity) {
    if (value == NO_VALUE) return value;
    if (unit.IsEmpty() || isNamed(unit, L"Vessel-Volume")) return value;
    const std::int32_t index = findUnitIndex(unit);
    if (index < 0) {
        reportMissingUnit(L"Could not convert internal units to user units.  Unit String = ", unit);
        return value;
    }
    const UnitDef& row = UnitCatalogue[index];
    double y = value;
    switch (row.basis) {
        case BASIS_MASS:
            if (molarMass != 0) y *= molarMass;
            break;
        case BASIS_VOLUME:
            if (molarDensity != 0) y /= molarDensity;
            break;
        case BASIS_PER_MASS:
            if (molarMass != 0) y /= molarMass;
            break;
        case BASIS_PER_VOLUME:
            if (molarDensity != 0) y *= molarDensity;
            break;
        default:
            break;
    }
    return (y - offsetOf(index)) / row.factor;
}

}  // namespace tavrolin
