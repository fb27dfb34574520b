// Conversions planned once per call: names resolved, rows fixed.
#include "ConversionPlan.h"

#include "Errors.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::python {

namespace {

// The names each direction hands through without a lookup.
bool passesThrough(const CString& name, Direction direction) {
    if (name.IsEmpty() || name.CompareNoCase(L"Vessel-Volume") == 0) return true;
    return direction == Direction::ToInternal &&
           (name.CompareNoCase(L"Bed Volume") == 0 || name.CompareNoCase(L"% max") == 0);
}

double offsetOf(std::int32_t index, double ambientPressure) {
    return isGaugeRow(index) ? ambientPressure : UnitCatalogue[index].offset;
}

}  // namespace

std::string unknownUnitMessage(const CString& unit, Direction direction) {
    CString text(direction == Direction::ToInternal
                     ? L"Could not convert user units to internal units.  Unit String = "
                     : L"Could not convert internal units to user units.  Unit String = ");
    text += L'"';
    text += unit;
    text += L'"';
    return text.toUtf8();
}

ResolvedUnit resolveUnit(const std::string& name, Direction direction) {
    ResolvedUnit unit;
    unit.name = CString::fromUtf8(name);
    if (passesThrough(unit.name, direction)) {
        unit.passThrough = true;
        return unit;
    }
    unit.index = findUnitIndex(unit.name);
    if (unit.index < 0) raiseUnknownUnit(unknownUnitMessage(unit.name, direction), name, suggestionsFor(unit.name));
    return unit;
}

double ConversionPlan::apply(double value) const {
    if (value == NO_VALUE) return value;
    double x = value;
    if (!from.passThrough) {
        const UnitDef& row = UnitCatalogue[from.index];
        x = row.factor * value + offsetOf(from.index, ambientPressure);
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
    }
    // The second direction tests for the marker again, on the internal value.
    if (x == NO_VALUE || to.passThrough) return x;
    const UnitDef& row = UnitCatalogue[to.index];
    double y = x;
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
    return (y - offsetOf(to.index, ambientPressure)) / row.factor;
}

}  // namespace tavrolin::python
