// The unit catalogue and conversions by unit name, for hosts: one value or a
// whole array from one unit into another, through internal units, with the
// library's own arithmetic and the rule of `tavrolin value`: units of one
// quantity convert; the mass, mole and volume forms of one quantity convert
// only with the molar mass or molar density that joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavrolin/Errors.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

// One row of the catalogue.
struct UnitInfo {
    std::int32_t index = -1;  // the row's position
    std::string name;         // UTF-8
    std::string quantity;     // e.g. "Pressure"
    int basis = 0;            // the basis code as stored: 0 none, 1 mass, 2 mole, 3 volume, 4 per mass, 5 per volume
    // Whether the code tells a basis: false for a unit of a quantity without
    // mass, mole and volume forms (a pressure, a temperature), whose code 2
    // stands for "no basis" rather than for moles.
    bool hasBasis = false;
    double factor = 1.0;      // a value v in this unit is v * factor + offset in the quantity's reference unit
    double offset = 0.0;
    bool gauge = false;       // referred to the ambient pressure in place of `offset`
};

// The no-value mark: a stored number that is unset, never converted.
inline constexpr double NO_VALUE_MARK = 1e35;

// Whether a run that converts into the unit `name` of a UOM set finds it
// (any catalogue name, and "Vessel-Volume", which the library takes as it
// is); false for an empty name, whose values the run writes in internal
// units.
TAVROLIN_JOB_API bool runFindsSetUnit(std::string_view name);

// The word for a basis code: "none", "mass", "mole", "volume", "per mass", "per volume".
TAVROLIN_JOB_API const char* basisWord(int basis);
// The word for the unit's basis, or "-" for a unit without one (!hasBasis).
TAVROLIN_JOB_API const char* basisWord(const UnitInfo& unit);

// The rows of the catalogue in order; of one quantity only when `quantity`
// is given (compared without regard to letter case). An unknown quantity
// throws UnknownQuantityError with the quantities near the name.
TAVROLIN_JOB_API std::vector<UnitInfo> catalogueUnits(std::optional<std::string_view> quantity = std::nullopt);

// The row a name finds (without regard to letter case), or nothing.
TAVROLIN_JOB_API std::optional<UnitInfo> findCatalogueUnit(std::string_view name);

// The names of the quantities, in catalogue order.
TAVROLIN_JOB_API std::vector<std::string> quantityNames();

// Catalogue names near `name` for a "did you mean", nearest first.
TAVROLIN_JOB_API std::vector<std::string> unitSuggestions(std::string_view name, std::size_t max = 3);

// The errors below carry their Fault (tavrolin/Errors.h): the kind, the
// facts and the text that what() gives in the C++ API's names, for a host
// to tell in its own.

// A unit name the catalogue lacks.
class TAVROLIN_JOB_API UnknownUnitError : public std::runtime_error {
public:
    UnknownUnitError(std::string unit, std::vector<std::string> suggestions, std::string systemMessage = {});
    const std::string& unit() const { return m_fault.unit; }
    const std::vector<std::string>& suggestions() const { return m_fault.suggestions; }
    // The library's own message for the direction that met the name, e.g.
    // Could not convert user units to internal units.  Unit String = "X"
    const std::string& systemMessage() const { return m_systemMessage; }
    const Fault& fault() const { return m_fault; }

private:
    UnknownUnitError(Fault fault, std::string systemMessage);
    Fault m_fault;
    std::string m_systemMessage;
};

// A quantity name that the catalogue lacks (catalogueUnits); the fault's
// value is the name, its suggestions the quantities near it.
class TAVROLIN_JOB_API UnknownQuantityError : public std::invalid_argument {
public:
    UnknownQuantityError(std::string quantity, std::vector<std::string> suggestions);
    const std::string& quantity() const { return m_fault.value; }
    const std::vector<std::string>& suggestions() const { return m_fault.suggestions; }
    const Fault& fault() const { return m_fault; }

private:
    explicit UnknownQuantityError(Fault fault);
    Fault m_fault;
};

// Two units that measure different quantities.
class TAVROLIN_JOB_API IncompatibleUnitsError : public std::runtime_error {
public:
    IncompatibleUnitsError(std::string message, std::string fromQuantity, std::string toQuantity);
    const std::string& fromQuantity() const { return m_fromQuantity; }
    const std::string& toQuantity() const { return m_toQuantity; }
    const Fault& fault() const { return m_fault; }

private:
    std::string m_fromQuantity;
    std::string m_toQuantity;
    Fault m_fault;
};

// Forms of one quantity that need a molar mass or density that was not
// given (or is not above 0), or a parameter out of range.
class TAVROLIN_JOB_API ConversionArgumentError : public std::invalid_argument {
public:
    ConversionArgumentError(const std::string& message, std::string pair = {}, bool needsMolarMass = false,
                            bool needsMolarDensity = false);
    // For a missing parameter: the two units, as "\"kg\" (Mass) into \"kmole\" (Mole)",
    // and which parameters the conversion needs; a host names them in its own words.
    const std::string& pair() const { return m_pair; }
    bool needsMolarMass() const { return m_needsMolarMass; }
    bool needsMolarDensity() const { return m_needsMolarDensity; }
    // The ambient pressure given is not a positive number of Pa; a host
    // names its own option or parameter.
    bool badAmbientPressure() const { return m_badAmbientPressure; }
    const Fault& fault() const { return m_fault; }
    static ConversionArgumentError forAmbientPressure(double given);
    static ConversionArgumentError forMissingParameters(std::string pair, bool needsMolarMass, bool needsMolarDensity);

private:
    ConversionArgumentError(Fault fault, std::string pair, bool needsMolarMass, bool needsMolarDensity);
    std::string m_pair;
    bool m_needsMolarMass;
    bool m_needsMolarDensity;
    bool m_badAmbientPressure = false;
    Fault m_fault;
};

// A finite value whose conversion is not a finite number (an overflow).
class TAVROLIN_JOB_API ResultNotFiniteError : public std::range_error {
public:
    explicit ResultNotFiniteError(const std::string& message);
    const Fault& fault() const { return m_fault; }

private:
    Fault m_fault;
};

struct ConversionOptions {
    double ambientPressure = 101325.0;   // Pa, for gauge units; above 0
    std::optional<double> molarMass;     // kg/kmole, for mass-based forms
    std::optional<double> molarDensity;  // kmole/Cubic m, for volume-based forms
};

// A conversion from one named unit into another, looked up and checked once,
// so that an array is converted by one tight loop. Results are bit for bit
// those of the library's two conversions with the same parameters (the
// parameters not given count as 1, as in a run). "SCMH" is taken by its
// quantity: its factor gives moles already, so it joins the mole forms
// without a molar mass, and the mass forms with one molar mass.
class TAVROLIN_JOB_API UnitConversion {
public:
    // Throws UnknownUnitError, IncompatibleUnitsError, ConversionArgumentError.
    UnitConversion(std::string_view from, std::string_view to, const ConversionOptions& options = {});

    // The no-value mark 1e35 comes back unchanged. Throws ResultNotFiniteError
    // for a finite value whose result is not finite.
    double operator()(double value) const;
    // Every element of `in` into `out` (which may be `in`); never throws:
    // an overflow gives an infinity, as IEEE arithmetic does.
    void apply(const double* in, double* out, std::size_t n) const;
    // As apply(), and answers how many finite values gave a result that is
    // not finite (overflows), counted in the same vectorised pass.
    std::size_t applyCountingOverflows(const double* in, double* out, std::size_t n) const;

    // The numbers of each step, in the order the library applies them.
    struct Steps {
        bool fromLinear = false;
        double fromFactor = 1.0, fromOffset = 0.0;
        int fromBasis = 0;  // 0 none, 1 multiply, 2 divide
        double fromBasisBy = 1.0;
        bool toLinear = false;
        int toBasis = 0;
        double toBasisBy = 1.0;
        double toOffset = 0.0, toFactor = 1.0;
    };

private:
    Steps m_steps;
    void (*m_kernel)(const double*, double*, std::size_t, const Steps&);
    std::size_t (*m_countingKernel)(const double*, double*, std::size_t, const Steps&);
};

// One value, as `tavrolin value` converts it.
TAVROLIN_JOB_API double convertValue(double value, std::string_view from, std::string_view to,
                                     const ConversionOptions& options = {});

}  // namespace tavrolin
