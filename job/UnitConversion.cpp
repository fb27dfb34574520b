// Conversions by unit name for hosts: names looked up and checked once, the
// steps fixed, every result the library's own bits.
#include <cmath>
#include <utility>

#include "job/ConversionKernel.h"
#include "tavrolin/Units.h"
#include "units/Conversion.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

namespace {

using job::BasisStep;

// Which way a name is used: the two directions hand different names through.
enum class Direction { ToInternal, FromInternal };

struct Resolved {
    bool passThrough = false;
    std::int32_t index = -1;
};

Resolved resolve(std::string_view name, Direction direction) {
    const CString wide = CString::fromUtf8(name);
    const UnitLookup found = findUnit(wide);
    if (direction == Direction::ToInternal ? found.passesToInternal : found.passesToUser) return {true, -1};
    if (found.index < 0) {
        CString text(direction == Direction::ToInternal
                         ? L"Could not convert user units to internal units.  Unit String = \""
                         : L"Could not convert internal units to user units.  Unit String = \"");
        text += wide;
        text += L'"';
        throw UnknownUnitError(std::string(name), unitSuggestions(name), text.toUtf8());
    }
    return {false, found.index};
}

// The basis a row's factor leaves its values in. "SCMH" carries the mass
// code in the catalogue (which the run, passing 1, never feels), but its
// factor already gives kmole/s: a standard gas flow is a molar flow.
UnitBasis effectiveBasis(std::int32_t index) {
    const UnitDef& row = UnitCatalogue[index];
    return row.quantity == Quantity::StandardGasFlow ? BASIS_MOLE : row.basis;
}

std::string described(std::int32_t index) {
    return "\"" + CString(UnitCatalogue[index].name).toUtf8() + "\" (" +
           std::string(quantityName(UnitCatalogue[index].quantity)) + ")";
}

bool usesMass(UnitBasis b) { return b == BASIS_MASS || b == BASIS_PER_MASS; }
bool usesVolume(UnitBasis b) { return b == BASIS_VOLUME || b == BASIS_PER_VOLUME; }

// A name handed through has no quantity, so there is nothing to compare. Two
// rows must measure one quantity, or forms of one that the basis step joins;
// such a join needs the molar mass or density it takes, given and above 0.
void checkCompatible(const Resolved& from, const Resolved& to, const ConversionOptions& options) {
    if (from.passThrough || to.passThrough) return;
    const Quantity a = UnitCatalogue[from.index].quantity, b = UnitCatalogue[to.index].quantity;
    const std::string pair = described(from.index) + " into " + described(to.index);
    if (!unitsCompatible(from.index, to.index))
        throw IncompatibleUnitsError("cannot convert " + pair + ": they measure different quantities",
                                     std::string(quantityName(a)), std::string(quantityName(b)));
    if (a == b) return;
    const UnitBasis x = effectiveBasis(from.index), y = effectiveBasis(to.index);
    const bool mass = (usesMass(x) || usesMass(y)) && !(options.molarMass && *options.molarMass > 0);
    const bool density = (usesVolume(x) || usesVolume(y)) && !(options.molarDensity && *options.molarDensity > 0);
    if (!mass && !density) return;
    std::string needs = mass ? "the molar mass (kg/kmole, above 0)" : "";
    if (density) needs += std::string(mass ? " and " : "") + "the molar density (kmole/Cubic m, above 0)";
    throw ConversionArgumentError("converting " + pair + " needs " + needs, pair, mass, density);
}

// userToInternal takes its basis step only for a parameter above 0;
// internalToUser skips its step only for a parameter of 0. A step by exactly
// 1 changes no value, bit for bit, and is left out.
void basisStep(UnitBasis basis, Direction direction, double molarMass, double molarDensity, int& step,
               double& by) {
    BasisStep s = BasisStep::None;
    double p = 1.0;
    const bool in = direction == Direction::ToInternal;
    switch (basis) {
        case BASIS_MASS: s = in ? BasisStep::Divide : BasisStep::Multiply; p = molarMass; break;
        case BASIS_VOLUME: s = in ? BasisStep::Multiply : BasisStep::Divide; p = molarDensity; break;
        case BASIS_PER_MASS: s = in ? BasisStep::Multiply : BasisStep::Divide; p = molarMass; break;
        case BASIS_PER_VOLUME: s = in ? BasisStep::Divide : BasisStep::Multiply; p = molarDensity; break;
        default: break;
    }
    const bool taken = in ? p > 0 : p != 0;
    if (s == BasisStep::None || !taken || p == 1.0) return;
    step = static_cast<int>(s);
    by = p;
}

std::string didYouMean(const std::string& unit, const std::vector<std::string>& near) {
    std::string line = "\"" + unit + "\" is not in the unit catalogue";
    for (std::size_t i = 0; i < near.size(); ++i)
        line += (i == 0 ? "; did you mean \"" : i + 1 == near.size() ? " or \"" : ", \"") + near[i] + "\"";
    return line + (near.empty() ? "" : "?");
}

}  // namespace

UnknownUnitError::UnknownUnitError(std::string unit, std::vector<std::string> suggestions, std::string systemMessage)
    : std::runtime_error(didYouMean(unit, suggestions)), m_unit(std::move(unit)),
      m_systemMessage(std::move(systemMessage)), m_suggestions(std::move(suggestions)) {}

IncompatibleUnitsError::IncompatibleUnitsError(std::string message, std::string fromQuantity, std::string toQuantity)
    : std::runtime_error(message), m_fromQuantity(std::move(fromQuantity)), m_toQuantity(std::move(toQuantity)) {}

ConversionArgumentError::ConversionArgumentError(const std::string& message, std::string pair, bool needsMolarMass,
                                                 bool needsMolarDensity)
    : std::invalid_argument(message), m_pair(std::move(pair)), m_needsMolarMass(needsMolarMass),
      m_needsMolarDensity(needsMolarDensity) {}

ConversionArgumentError ConversionArgumentError::forAmbientPressure() {
    ConversionArgumentError error("the ambient pressure must be a positive number of Pa");
    error.m_badAmbientPressure = true;
    return error;
}

UnitConversion::UnitConversion(std::string_view from, std::string_view to, const ConversionOptions& options) {
    if (!(options.ambientPressure > 0.0) || !std::isfinite(options.ambientPressure))
        throw ConversionArgumentError::forAmbientPressure();
    const Resolved a = resolve(from, Direction::ToInternal);
    const Resolved b = resolve(to, Direction::FromInternal);
    checkCompatible(a, b, options);
    const double molarMass = options.molarMass.value_or(1.0);
    const double molarDensity = options.molarDensity.value_or(1.0);
    if (!a.passThrough) {
        const UnitDef& row = UnitCatalogue[a.index];
        m_steps.fromLinear = true;
        m_steps.fromFactor = row.factor;
        m_steps.fromOffset = isGaugeRow(a.index) ? options.ambientPressure : row.offset;
        basisStep(effectiveBasis(a.index), Direction::ToInternal, molarMass, molarDensity, m_steps.fromBasis,
                  m_steps.fromBasisBy);
    }
    if (!b.passThrough) {
        const UnitDef& row = UnitCatalogue[b.index];
        m_steps.toLinear = true;
        m_steps.toFactor = row.factor;
        m_steps.toOffset = isGaugeRow(b.index) ? options.ambientPressure : row.offset;
        basisStep(effectiveBasis(b.index), Direction::FromInternal, molarMass, molarDensity, m_steps.toBasis,
                  m_steps.toBasisBy);
    }
    m_kernel = job::conversionKernel(m_steps);
}

double UnitConversion::operator()(double value) const {
    double result;
    m_kernel(&value, &result, 1, m_steps);
    if (std::isfinite(value) && !std::isfinite(result))
        throw ResultNotFiniteError("the result of converting " + std::to_string(value) + " is not a finite number");
    return result;
}

void UnitConversion::apply(const double* in, double* out, std::size_t n) const { m_kernel(in, out, n, m_steps); }

double convertValue(double value, std::string_view from, std::string_view to, const ConversionOptions& options) {
    // The no-value mark is never converted, whatever the units.
    if (value == NO_VALUE) return value;
    return UnitConversion(from, to, options)(value);
}

}  // namespace tavrolin
