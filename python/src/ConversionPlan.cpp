// Conversions planned once per call: names resolved, rows fixed.
#include "ConversionPlan.h"

#include <utility>

#include "ConversionKernel.h"
#include "Errors.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::python {

namespace {

// The names each direction hands through without a lookup.
bool passesThrough(const CString& name, Direction direction) {
    // These two pass in both directions and in any letter case. "Bed Volume" and "% max" pass only
    // on the way in; as a target they go on to the catalogue lookup.
    if (name.IsEmpty() || name.CompareNoCase(L"Vessel-Volume") == 0) return true;
    return direction == Direction::ToInternal &&
           (name.CompareNoCase(L"Bed Volume") == 0 || name.CompareNoCase(L"% max") == 0);
}

// A gauge row takes the ambient pressure in place of its table offset, which ties a plan to the
// pressure it was built with.
double offsetOf(std::int32_t index, double ambientPressure) {
    return isGaugeRow(index) ? ambientPressure : UnitCatalogue[index].offset;
}

// A basis step by a parameter of exactly 1 changes no value, bit for bit,
// and is left out.
BasisStep stepFor(bool taken, BasisStep step, double parameter, double& constant) {
    // On this path `constant` keeps its default of 1.0.
    if (!taken || parameter == 1.0) return BasisStep::None;
    constant = parameter;
    return step;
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
        // The index stays -1 here, so passThrough must be tested before UnitCatalogue is indexed,
        // as the constructor does.
        return unit;
    }
    unit.index = findUnitIndex(unit.name);
    if (unit.index < 0) raiseUnknownUnit(unknownUnitMessage(unit.name, direction), name, suggestionsFor(unit.name));
    return unit;
}

ConversionPlan::ConversionPlan(ResolvedUnit from, ResolvedUnit to, double ambientPressure, double molarMass,
                               double molarDensity)
    : m_from(std::move(from)), m_to(std::move(to)) {
    BasisStep fromStep = BasisStep::None, toStep = BasisStep::None;
    // From here on the members are read, because the parameters `from` and `to` have been moved
    // from.
    if (!m_from.passThrough) {
        const UnitDef& row = UnitCatalogue[m_from.index];
        m_constants.fromFactor = row.factor;
        m_constants.fromOffset = offsetOf(m_from.index, ambientPressure);
        // userToInternal takes its basis step only for a parameter above 0.
        switch (row.basis) {
            // With a molar mass of 18, a mass-based source is divided by 18 and a mass-based
            // target multiplied by 18, so the target's step undoes the source's. The per-mass rows
            // swap the two operations, and the volume rows do the same with the molar density.
            case BASIS_MASS: fromStep = stepFor(molarMass > 0, BasisStep::Divide, molarMass, m_constants.fromBasis); break;
            case BASIS_VOLUME: fromStep = stepFor(molarDensity > 0, BasisStep::Multiply, molarDensity, m_constants.fromBasis); break;
            case BASIS_PER_MASS: fromStep = stepFor(molarMass > 0, BasisStep::Multiply, molarMass, m_constants.fromBasis); break;
            case BASIS_PER_VOLUME: fromStep = stepFor(molarDensity > 0, BasisStep::Divide, molarDensity, m_constants.fromBasis); break;
            default: break;
        }
    }
    if (!m_to.passThrough) {
        const UnitDef& row = UnitCatalogue[m_to.index];
        m_constants.toFactor = row.factor;
        m_constants.toOffset = offsetOf(m_to.index, ambientPressure);
        // internalToUser skips its basis step only for a parameter of 0.
        switch (row.basis) {
            // The test differs from the source side on purpose of matching the library: a
            // parameter of -2 is skipped for a source but still applied for a target.
            case BASIS_MASS: toStep = stepFor(molarMass != 0, BasisStep::Multiply, molarMass, m_constants.toBasis); break;
            case BASIS_VOLUME: toStep = stepFor(molarDensity != 0, BasisStep::Divide, molarDensity, m_constants.toBasis); break;
            case BASIS_PER_MASS: toStep = stepFor(molarMass != 0, BasisStep::Divide, molarMass, m_constants.toBasis); break;
            case BASIS_PER_VOLUME: toStep = stepFor(molarDensity != 0, BasisStep::Multiply, molarDensity, m_constants.toBasis); break;
            default: break;
        }
    }
    // Chosen last, since it depends on the steps and on toFactor, which the switch blocks above
    // have settled. A target passed through leaves toFactor at 1.0, so no division is asked for.
    // After this, apply() and applyAll() only call the chosen loop.
    m_kernel = conversionKernel(!m_from.passThrough, fromStep, !m_to.passThrough, toStep,
                                m_constants.toFactor != 1.0);
}

}  // namespace tavrolin::python
