// The two directions between a user unit and internal units: the linear step
// of the catalogue row, the gauge-pressure rule and the basis step that puts
// mass- and volume-based amounts on a molar footing.
#include "units/Conversion.h"

#include <cstdint>
#include <string_view>

#include "host/HostServices.h"
#include "tavrolin/MessageBox.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

// The offset of the row found: the host's ambient pressure, read afresh, for
// a gauge row; the row's own offset otherwise.
double offsetOf(const UnitLookup& unit) {
    return unit.gauge ? getAtmosphericPressure() : UnitCatalogue[unit.index].offset;
}

void reportMissingUnit(const wchar_t* leadIn, std::wstring_view unit) {
    CString text(leadIn);
    text += L'"';
    text += unit;
    text += L'"';
    AfxMessageBox(text, MB_OK, 0);
}

}  // namespace

// The basis step tests its parameter with "> 0": zero of either sign, a
// negative number and NaN all leave the value unchanged. A parameter of 1, as
// the run passes, is skipped too: IEEE division and multiplication by 1 are
// exact, so the result is the same without the division.
// The pass-through names and gauge rows are facts of the one lookup, so a
// call folds and hashes the name once and compares no names of its own.
double userToInternal(std::wstring_view unit, double value, double molarMass, double molarDensity) {
    if (value == NO_VALUE) return value;
    return userToInternal(findUnit(unit), unit, value, molarMass, molarDensity);
}

double userToInternal(const UnitLookup& found, std::wstring_view unit, double value, double molarMass,
                      double molarDensity) {
    if (value == NO_VALUE) return value;
    if (found.passesToInternal) return value;
    if (found.index < 0) {
        reportMissingUnit(L"Could not convert user units to internal units.  Unit String = ", unit);
        return value;
    }
    const UnitDef& row = UnitCatalogue[found.index];
    double x = row.factor * value + offsetOf(found);
    switch (row.basis) {
        case BASIS_MASS:
            if (molarMass > 0 && molarMass != 1.0) x /= molarMass;
            break;
        case BASIS_VOLUME:
            if (molarDensity > 0 && molarDensity != 1.0) x *= molarDensity;
            break;
        case BASIS_PER_MASS:
            if (molarMass > 0 && molarMass != 1.0) x *= molarMass;
            break;
        case BASIS_PER_VOLUME:
            if (molarDensity > 0 && molarDensity != 1.0) x /= molarDensity;
            break;
        default:
            break;
    }
    return x;
}

// The basis step here tests its parameter with "!= 0": only zero of either
// sign skips it; a negative number or NaN is applied (1 is skipped as above).
double internalToUser(std::wstring_view unit, double value, double molarMass, double molarDensity) {
    if (value == NO_VALUE) return value;
    return internalToUser(findUnit(unit), unit, value, molarMass, molarDensity);
}

double internalToUser(const UnitLookup& found, std::wstring_view unit, double value, double molarMass,
                      double molarDensity) {
    if (value == NO_VALUE) return value;
    if (found.passesToUser) return value;
    if (found.index < 0) {
        reportMissingUnit(L"Could not convert internal units to user units.  Unit String = ", unit);
        return value;
    }
    const UnitDef& row = UnitCatalogue[found.index];
    double y = value;
    switch (row.basis) {
        case BASIS_MASS:
            if (molarMass != 0 && molarMass != 1.0) y *= molarMass;
            break;
        case BASIS_VOLUME:
            if (molarDensity != 0 && molarDensity != 1.0) y /= molarDensity;
            break;
        case BASIS_PER_MASS:
            if (molarMass != 0 && molarMass != 1.0) y /= molarMass;
            break;
        case BASIS_PER_VOLUME:
            if (molarDensity != 0 && molarDensity != 1.0) y *= molarDensity;
            break;
        default:
            break;
    }
    return (y - offsetOf(found)) / row.factor;
}

}  // namespace tavrolin
