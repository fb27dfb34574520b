// Two rules of the conversion run that hosts showing a project in other units
// must apply exactly as the run does: the UOM type a stored value is looked
// up under, and what becomes of a converted integer.
#pragma once

#include <cstdint>

#include "tavrolin/String.h"
#include "units/UnitDef.h"

namespace tavrolin {

// The UOM type to look up for a field of UOM type `type` whose stored unit
// has basis `basis`: "Amount"/"AmtAndPct" become "Mass", "Mole" or "Volume",
// "Flow Rate" becomes "MassFlowRate", "MoleFlowRate" or "VolumeFlowRate";
// anything else comes back as it is, itself and not a copy.
inline const CString& refinedType(const CString& type, UnitBasis basis) {
    static const CString mass = L"Mass", mole = L"Mole", volume = L"Volume";
    static const CString massFlow = L"MassFlowRate", moleFlow = L"MoleFlowRate", volumeFlow = L"VolumeFlowRate";
    if (basis != BASIS_MASS && basis != BASIS_MOLE && basis != BASIS_VOLUME) return type;
    // Most types are none of the three: their first letter tells.
    const wchar_t first = type.empty() ? L'\0' : foldCase(type[0]);
    if (first != L'A' && first != L'F') return type;
    if (type.CompareNoCase(L"Amount") == 0 || type.CompareNoCase(L"AmtAndPct") == 0)
        return basis == BASIS_MASS ? mass : basis == BASIS_MOLE ? mole : volume;
    if (type.CompareNoCase(L"Flow Rate") == 0)
        return basis == BASIS_MASS ? massFlow : basis == BASIS_MOLE ? moleFlow : volumeFlow;
    return type;
}

// refinedType as a copy.
CString refineUomType(const CString& type, UnitBasis basis);

// A converted [LongValue] as stored: truncated toward zero, except that a
// value within four ulps of a whole number is that whole number (so a round
// trip through internal units never wears an integer down). False when
// the result is not finite or outside the 32-bit signed range.
bool toStoredInteger(double converted, std::int32_t& stored);

}  // namespace tavrolin
