// Fuzzes the unit catalogue's name index and both conversions with any unit
// names and numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/HostServices.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

using namespace tavrolin;

namespace {

double takeDouble(const std::uint8_t*& data, std::size_t& size) {
    double v = 0;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setMessageHandler([](const CString&, unsigned, unsigned) { return IDOK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CHostApp host;  // the ambient pressure that gauge units are referred to
    host.m_atmosphericPressure = takeDouble(data, size);
    const double value = takeDouble(data, size);
    const double molarMass = takeDouble(data, size);
    const double molarDensity = takeDouble(data, size);

    // The rest: two unit names, split at the first NUL.
    const std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = rest.find('\0');
    const CString from = CString::fromUtf8(rest.substr(0, cut));
    const CString to = CString::fromUtf8(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));

    for (const CString& name : {from, to}) {
        const std::int32_t index = findUnitIndex(name);
        if (index < -1 || index >= static_cast<std::int32_t>(UNIT_COUNT)) std::abort();
        const UnitBasis basis = getUnitBasis(name);
        // The index and the basis agree: a name found has its row's basis.
        if (index >= 0 && basis != UnitCatalogue[index].basis) std::abort();
        if (index < 0 && basis != BASIS_NONE) std::abort();
        if (index >= 0 && CString(UnitCatalogue[index].name).CompareNoCase(name) != 0) std::abort();
    }

    const double internal = userToInternal(from, value, molarMass, molarDensity);
    const double user = internalToUser(to, internal, molarMass, molarDensity);
    // The unset marker passes through both directions untouched.
    if (value == NO_VALUE && (internal != NO_VALUE || user != NO_VALUE)) std::abort();
    (void)std::isfinite(user);
    return 0;
}
