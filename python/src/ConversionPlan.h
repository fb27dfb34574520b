// A conversion from one named unit into another with both names looked up
// once, so that a whole array is converted without a lookup per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrolin/String.h"

namespace tavrolin::python {

// Which way a name is used: the two directions pass different names through.
enum class Direction { ToInternal, FromInternal };

// A unit name as one direction meets it.
struct ResolvedUnit {
    CString name;              // as the caller wrote it
    bool passThrough = false;  // the direction hands values through unchanged
    std::int32_t index = -1;   // the catalogue row, when not passed through
};

// `name` resolved for `direction`; raises tavrolin.UnknownUnitError with the
// system's message text of that direction when the catalogue lacks it.
ResolvedUnit resolveUnit(const std::string& name, Direction direction);

// The message the system shows for `unit` in `direction` when the catalogue
// lacks it.
std::string unknownUnitMessage(const CString& unit, Direction direction);

// Catalogue names near `name`, for a "did you mean".
std::vector<std::string> suggestionsFor(const CString& name);

// Raises tavrolin.IncompatibleUnitsError when `from` and `to` measure
// different quantities, and ValueError when they are forms of one quantity
// that the basis step joins without the parameter it takes, under the rule
// of the `value` command.
void checkCompatible(const ResolvedUnit& from, const ResolvedUnit& to, double molarMass, double molarDensity);

// The steps of the two conversion directions, in the same order and with the
// same floating-point operations as userToInternal and internalToUser, with
// the ambient pressure given here in place of the host's; every result is
// bit for bit the library's. The steps are fixed once per plan, so that an
// array is converted by one tight loop.
class ConversionPlan {
public:
    ConversionPlan(ResolvedUnit from, ResolvedUnit to, double ambientPressure, double molarMass,
                   double molarDensity);

    const ResolvedUnit& from() const { return m_from; }
    const ResolvedUnit& to() const { return m_to; }

    double apply(double value) const {
        double result;
        m_kernel(&value, &result, 1, m_constants);
        return result;
    }
    void applyAll(const double* in, double* out, std::size_t n) const { m_kernel(in, out, n, m_constants); }

    // The numbers each step uses.
    struct Constants {
        double fromFactor = 1.0, fromOffset = 0.0, fromBasis = 1.0;
        double toBasis = 1.0, toOffset = 0.0, toFactor = 1.0;
    };
    using Kernel = void (*)(const double* in, double* out, std::size_t n, const Constants& k);

private:
    ResolvedUnit m_from;
    ResolvedUnit m_to;
    Constants m_constants;
    Kernel m_kernel;
};

}  // namespace tavrolin::python
