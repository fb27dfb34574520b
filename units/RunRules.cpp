// The run's rules for UOM types and converted integers.
#include "units/RunRules.h"

#include <cmath>
#include <limits>

namespace tavrolin {

CString refineUomType(const CString& type, UnitBasis basis) { return refinedType(type, basis); }

bool toStoredInteger(double converted, std::int32_t& stored) {
    if (!std::isfinite(converted)) return false;
    double whole = std::trunc(converted);
    const double nearest = std::round(converted);
    // A few ulps cover what two roundings on the way through internal units
    // can cost; anything further off is a real fraction, cut toward zero.
    constexpr double driftUlps = 4 * std::numeric_limits<double>::epsilon();
    if (nearest != whole && std::fabs(converted - nearest) <= driftUlps * std::fabs(nearest)) whole = nearest;
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    stored = static_cast<std::int32_t>(whole);
    return true;
}

}  // namespace tavrolin
