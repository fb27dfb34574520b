// The built-in catalogue of units and the lookups by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavrolin/String.h"
#include "units/UnitDef.h"

namespace tavrolin {

constexpr std::size_t UNIT_COUNT = 590;

// Every unit that a stored value may carry; a row is identified by its
// position. "1/m", "1/cm", "1/in" and "1/ft" occur twice; lookups find the
// earlier row.
extern const UnitDef UnitCatalogue[UNIT_COUNT];

// The position of the row named `unit` compared without regard to letter
// case (nothing trimmed), or -1. The first call builds the name index. Of two
// rows with one name the earlier is found. Allocates nothing.
std::int32_t findUnitIndex(std::wstring_view unit);

// The basis code of `unit`: BASIS_NONE for the empty name (without a lookup)
// and for a name the catalogue lacks.
UnitBasis getUnitBasis(std::wstring_view unit);

// All that the name index knows of one unit name, from one lookup: its row
// and the facts that the conversions act on, so that no caller compares
// names itself. The facts hold whatever the letter case of the name.
struct UnitLookup {
    std::int32_t index = -1;        // the row found by findUnitIndex, or -1
    bool passesToInternal = false;  // userToInternal hands values back: "", "Vessel-Volume", "Bed Volume", "% max"
    bool passesToUser = false;      // internalToUser hands values back: "", "Vessel-Volume"
    bool gauge = false;             // a gauge row (see isGaugeRow)
    bool percent = false;           // the name "Percent", which a run leaves alone
};
UnitLookup findUnit(std::wstring_view unit);

// Number of catalogue keys in the name index (0 before the first lookup).
std::size_t unitIndexSize();

// True for the six rows that measure pressure above the atmosphere ("psig",
// "mbar(g)", "bar(g)", "kg/sqcm(g)", "in-water(g)", "kPa(g)"), identified by
// position: conversions refer these to the host's ambient pressure in place
// of the offset they hold. False for -1 and every other position.
bool isGaugeRow(std::int32_t index);

}  // namespace tavrolin
