// One row of the unit catalogue and the basis codes that rows carry.
#pragma once

#include <cstdint>

#include "units/Quantity.h"

namespace tavrolin {

// How a unit's quantity relates to an amount of material.
enum UnitBasis : std::int32_t {
    BASIS_NONE = 0,        // an empty name, or one that the catalogue lacks
    BASIS_MASS = 1,        // amounts and flows by mass
    BASIS_MOLE = 2,        // amounts by moles, per-mole quantities, and all the rest
    BASIS_VOLUME = 3,      // amounts and flows by volume
    BASIS_PER_MASS = 4,    // quantities per unit mass
    BASIS_PER_VOLUME = 5,  // quantities per unit volume of material
};

// A value v in the row's unit is v * factor + offset in the reference unit of
// its kind of quantity (the unit whose row has factor 1 and offset 0). The
// quantity names that kind; rows of one quantity share one reference unit.
struct UnitDef {
    UnitBasis basis;
    double factor;  // positive
    double offset;
    const wchar_t* name;  // exact, ASCII, never trimmed
    Quantity quantity;
};

}  // namespace tavrolin
