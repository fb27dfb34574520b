// Conversions by unit name for hosts: names looked up and checked once, the
// steps fixed, every result the library's own bits.
#include <cmath>
#include <utility>

#include "job/ConversionKernel.h"
#include "job/Stop.h"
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
    throw ConversionArgumentError::forMissingParameters(pair, mass, density);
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

// The quoted names, as "a", "b" or "c".
std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "\"" : i + 1 == names.size() ? " or \"" : ", \"") + names[i] + "\"";
    return list;
}

Fault unknownUnitFault(std::string unit, std::vector<std::string> near) {
    Fault fault;
    fault.kind = JobFailure::UnknownUnit;
    fault.text = near.empty() ? job::words("\"" + unit + "\" is not in the catalogue (see ", Parameter::UnitList, ")")
                              : job::words("\"" + unit + "\" is not in the catalogue; did you mean " + quotedList(near) + "?");
    fault.unit = std::move(unit);
    fault.suggestions = std::move(near);
    return fault;
}

Fault plainFault(JobFailure kind, const std::string& message) {
    Fault fault;
    fault.kind = kind;
    fault.text = job::words(message);
    return fault;
}

Fault unknownQuantityFault(std::string quantity, std::vector<std::string> near) {
    Fault fault;
    fault.kind = JobFailure::InvalidRequest;
    fault.parameter = Parameter::Quantity;
    fault.text = near.empty() ? job::words("no quantity is named \"" + quantity + "\"")
                              : job::words("no quantity is named \"" + quantity + "\"; did you mean " + quotedList(near) + "?");
    fault.value = std::move(quantity);
    fault.suggestions = std::move(near);
    return fault;
}

}  // namespace

UnknownUnitError::UnknownUnitError(std::string unit, std::vector<std::string> suggestions, std::string systemMessage)
    : UnknownUnitError(unknownUnitFault(std::move(unit), std::move(suggestions)), std::move(systemMessage)) {}

UnknownUnitError::UnknownUnitError(Fault fault, std::string systemMessage)
    : std::runtime_error(render(fault.text)), m_fault(std::move(fault)), m_systemMessage(std::move(systemMessage)) {}

UnknownQuantityError::UnknownQuantityError(std::string quantity, std::vector<std::string> suggestions)
    : UnknownQuantityError(unknownQuantityFault(std::move(quantity), std::move(suggestions))) {}

UnknownQuantityError::UnknownQuantityError(Fault fault)
    : std::invalid_argument(render(fault.text)), m_fault(std::move(fault)) {}

IncompatibleUnitsError::IncompatibleUnitsError(std::string message, std::string fromQuantity, std::string toQuantity)
    : std::runtime_error(message), m_fromQuantity(std::move(fromQuantity)), m_toQuantity(std::move(toQuantity)),
      m_fault(plainFault(JobFailure::IncompatibleUnits, message)) {}

ConversionArgumentError::ConversionArgumentError(const std::string& message, std::string pair, bool needsMolarMass,
                                                 bool needsMolarDensity)
    : ConversionArgumentError(plainFault(JobFailure::InvalidRequest, message), std::move(pair), needsMolarMass,
                              needsMolarDensity) {}

ConversionArgumentError::ConversionArgumentError(Fault fault, std::string pair, bool needsMolarMass,
                                                 bool needsMolarDensity)
    : std::invalid_argument(render(fault.text)), m_pair(std::move(pair)), m_needsMolarMass(needsMolarMass),
      m_needsMolarDensity(needsMolarDensity), m_fault(std::move(fault)) {}

ConversionArgumentError ConversionArgumentError::forAmbientPressure(double given) {
    Fault fault;
    fault.kind = JobFailure::InvalidRequest;
    fault.parameter = Parameter::AmbientPressure;
    fault.value = job::numberText(given);
    fault.text = job::words(Parameter::AmbientPressure, " must be a positive number of Pa");
    ConversionArgumentError error(std::move(fault), {}, false, false);
    error.m_badAmbientPressure = true;
    return error;
}

ConversionArgumentError ConversionArgumentError::forMissingParameters(std::string pair, bool needsMolarMass,
                                                                      bool needsMolarDensity) {
    Fault fault;
    fault.kind = JobFailure::InvalidRequest;
    fault.parameter = needsMolarMass ? Parameter::MolarMass : Parameter::MolarDensity;
    fault.text = job::words("converting " + pair + " needs ");
    if (needsMolarMass) job::addParts(fault.text, Parameter::MolarMass, " (kg/kmole, above 0)");
    if (needsMolarMass && needsMolarDensity) job::addParts(fault.text, " and ");
    if (needsMolarDensity) job::addParts(fault.text, Parameter::MolarDensity, " (kmole/Cubic m, above 0)");
    return ConversionArgumentError(std::move(fault), std::move(pair), needsMolarMass, needsMolarDensity);
}

ResultNotFiniteError::ResultNotFiniteError(const std::string& message)
    : std::range_error(message), m_fault(plainFault(JobFailure::NotFinite, message)) {}

UnitConversion::UnitConversion(std::string_view from, std::string_view to, const ConversionOptions& options) {
    if (!(options.ambientPressure > 0.0) || !std::isfinite(options.ambientPressure))
        throw ConversionArgumentError::forAmbientPressure(options.ambientPressure);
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
    m_countingKernel = job::countingKernel(m_steps, job::Counted::NotFinite);
}

double UnitConversion::operator()(double value) const {
    double result;
    m_kernel(&value, &result, 1, m_steps);
    if (std::isfinite(value) && !std::isfinite(result))
        throw ResultNotFiniteError("the result of converting " + std::to_string(value) + " is not a finite number");
    return result;
}

void UnitConversion::apply(const double* in, double* out, std::size_t n) const { m_kernel(in, out, n, m_steps); }

std::size_t UnitConversion::applyCountingOverflows(const double* in, double* out, std::size_t n) const {
    // In place, the values are gone once converted: each is tested as it is
    // met. Otherwise the pass counts results that are not finite, one test
    // an element; only when there are any (an overflow, or a value that was
    // not finite, which never converts to a finite one) are the values
    // counted too.
    if (in == out) return job::countingKernel(m_steps, job::Counted::Overflows)(in, out, n, m_steps);
    const std::size_t notFinite = m_countingKernel(in, out, n, m_steps);
    return notFinite == 0 ? 0 : notFinite - job::countNotFinite(in, n);
}

double convertValue(double value, std::string_view from, std::string_view to, const ConversionOptions& options) {
    // The no-value mark is never converted, whatever the units.
    if (value == NO_VALUE) return value;
    return UnitConversion(from, to, options)(value);
}

}  // namespace tavrolin
