// The unit catalogue for hosts: its rows, the row of a name, the quantities
// and near names for a name it lacks.
#include "tavrolin/Units.h"
#include "job/UnitCheck.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

namespace {

// The index is used unchecked, so callers must pass a row that exists: catalogueUnits stays below
// UNIT_COUNT and findCatalogueUnit turns a negative index away first. hasBasis travels beside the
// basis number because basisWord(const UnitInfo&) needs both.
UnitInfo infoOf(std::int32_t index) {
    const UnitDef& row = UnitCatalogue[index];
    UnitInfo info;
    info.index = index;
    info.name = CString(row.name).toUtf8();
    info.quantity = std::string(quantityName(row.quantity));
    info.basis = static_cast<int>(row.basis);
    info.hasBasis = hasBasis(index);
    info.factor = row.factor;
    info.offset = row.offset;
    info.gauge = isGaugeRow(index);
    return info;
}

}  // namespace

const char* basisWord(int basis) {
    switch (basis) {
        case BASIS_MASS: return "mass";
        case BASIS_MOLE: return "mole";
        case BASIS_VOLUME: return "volume";
        case BASIS_PER_MASS: return "per mass";
        case BASIS_PER_VOLUME: return "per volume";
        default: return "none";
    }
}

bool runFindsSetUnit(std::string_view name) { return !job::targetUnitUnknown(CString::fromUtf8(name)); }

// A unit without a basis shows as "-" whatever its basis number is; "none" is left for a number
// that matches no case of the switch.
const char* basisWord(const UnitInfo& unit) { return unit.hasBasis ? basisWord(unit.basis) : "-"; }

// Without a quantity, all rows come back in catalogue order. A name that quantityByName does not
// know throws before any row is built, carrying the suggestions asked for (3).
std::vector<UnitInfo> catalogueUnits(std::optional<std::string_view> quantity) {
    std::optional<Quantity> only;
    if (quantity) {
        only = quantityByName(*quantity);
        if (!only) throw UnknownQuantityError(std::string(*quantity), suggestQuantities(*quantity, 3));
    }
    std::vector<UnitInfo> rows;
    for (std::size_t i = 0; i < UNIT_COUNT; ++i)
        if (!only || UnitCatalogue[i].quantity == *only) rows.push_back(infoOf(static_cast<std::int32_t>(i)));
    return rows;
}

std::optional<UnitInfo> findCatalogueUnit(std::string_view name) {
    const std::int32_t index = findUnitIndex(CString::fromUtf8(name));
    if (index < 0) return std::nullopt;
    return infoOf(index);
}

std::vector<std::string> quantityNames() {
    std::vector<std::string> names;
    // Walks the enumeration by value, so Quantity must run from 0 to QUANTITY_COUNT - 1 without
    // gaps; a name's position in the result is then its Quantity value.
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) names.emplace_back(quantityName(static_cast<Quantity>(i)));
    return names;
}

std::vector<std::string> unitSuggestions(std::string_view name, std::size_t max) {
    return suggestUnits(CString::fromUtf8(name), max);
}

}  // namespace tavrolin
