// Converting a number between a named user unit and internal units.
#pragma once

#include <string_view>

#include "tavrolin/String.h"

namespace tavrolin {

// The marker of an unset number; never converted.
constexpr double NO_VALUE = 1e35;

// `value`, expressed in `unit`, in internal units. A unit that the catalogue
// lacks is reported in a message box and `value` comes back unchanged. Gauge
// pressures are referred to the host's ambient pressure, read at every call.
// One lookup of the name, which allocates nothing.
double userToInternal(std::wstring_view unit, double value, double molarMass, double molarDensity);

// `value`, in internal units, expressed in `unit`; failures as above.
double internalToUser(std::wstring_view unit, double value, double molarMass, double molarDensity);

struct UnitLookup;
// The same two, for a caller that has looked `unit` up already (findUnit):
// `found` must be what findUnit(unit) answers. Everything else, messages and
// the ambient pressure read at every call included, is as above.
double userToInternal(const UnitLookup& found, std::wstring_view unit, double value, double molarMass,
                      double molarDensity);
double internalToUser(const UnitLookup& found, std::wstring_view unit, double value, double molarMass,
                      double molarDensity);

}  // namespace tavrolin
