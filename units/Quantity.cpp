// Quantity names, which catalogue rows may be converted into which, and near
// names for a misspelt unit.
#include "units/Quantity.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "units/ForeignUnitNames.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

namespace {

constexpr std::array<std::string_view, QUANTITY_COUNT> NAMES = {
    "Temperature",       "TemperatureChangeRate", "Volume",
    "Mass",              "Mole",                  "Percent",
    "BedVolume",         "Acceleration",          "MassRatio",
    "Energy",            "Area",                  "VolumeFlowRate",
    "MassDensity",       "MoleDensity",           "MassFlowRate",
    "MoleFlowRate",      "StandardGasFlow",       "Length",
    "Pressure",          "Time",                  "Viscosity",
    "MolarEnergy",       "BedVolumeRate",         "MolarHeatCapacity",
    "SpecificEnergy",    "Power",                 "MolarVolume",
    "MolarMass",         "ThermalConductivity",   "HeatTransferCoefficient",
    "RotationalSpeed",   "SpecificHeatCapacity",  "Angle",
    "ReciprocalLength",  "VolumeFlux",            "LengthPerMass",
    "MassFlux",          "Frequency",             "Velocity",
    "Force",             "ForcePerLength",        "Currency",
    "CurrencyPerMass",   "CurrencyPerMole",       "CurrencyPerVolume",
    "CurrencyPerEnergy", "CurrencyPerTime",
};
static_assert(NAMES.back() == "CurrencyPerTime");

// Quantities whose values meet in one internal unit once the basis step has
// put mass- and volume-based forms on a molar footing; each other quantity
// is a family of its own.
enum class Family { Own, Amount, Flow, Density, Flux, EnergyPerAmount, HeatCapacityPerAmount, PricePerAmount };

Family familyOf(Quantity q) {
    switch (q) {
        case Quantity::Mass:
        case Quantity::Mole:
        case Quantity::Volume: return Family::Amount;
        case Quantity::MassFlowRate:
        case Quantity::MoleFlowRate:
        case Quantity::VolumeFlowRate:
        case Quantity::StandardGasFlow: return Family::Flow;
        case Quantity::MassDensity:
        case Quantity::MoleDensity: return Family::Density;
        case Quantity::MassFlux:
        case Quantity::VolumeFlux: return Family::Flux;
        case Quantity::SpecificEnergy:
        case Quantity::MolarEnergy: return Family::EnergyPerAmount;
        case Quantity::SpecificHeatCapacity:
        case Quantity::MolarHeatCapacity: return Family::HeatCapacityPerAmount;
        case Quantity::CurrencyPerMass:
        case Quantity::CurrencyPerMole:
        case Quantity::CurrencyPerVolume: return Family::PricePerAmount;
        default: return Family::Own;
    }
}

bool isRow(std::int32_t row) { return row >= 0 && static_cast<std::size_t>(row) < UNIT_COUNT; }

// Edit distance (insertions, deletions, substitutions, and two neighbouring
// letters swapped, the commonest slip of typing: "bra" for "bar") between
// two names, letters compared without regard to case.
std::size_t distance(const CString& a, const CString& b) {
    const auto same = [&](std::size_t i, std::size_t j) { return foldCase(a[i]) == foldCase(b[j]); };
    std::vector<std::size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
            if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1)) cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

bool containsNoCase(const CString& haystack, const CString& needle) {
    CString h = haystack, n = needle;
    h.MakeUpper();
    n.MakeUpper();
    return h.find(n) != CString::npos;
}

}  // namespace

std::string_view quantityName(Quantity quantity) {
    const auto i = static_cast<std::size_t>(quantity);
    return i < NAMES.size() ? NAMES[i] : std::string_view("Unknown");
}

std::optional<Quantity> quantityByName(std::string_view name) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        const std::string_view n = NAMES[i];
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [&](char x, char y) { return fold(x) == fold(y); }))
            return static_cast<Quantity>(i);
    }
    return std::nullopt;
}

bool unitsCompatible(std::int32_t fromRow, std::int32_t toRow) {
    if (!isRow(fromRow) || !isRow(toRow)) return false;
    const Quantity from = UnitCatalogue[fromRow].quantity;
    const Quantity to = UnitCatalogue[toRow].quantity;
    if (from == to) return true;
    const Family family = familyOf(from);
    return family != Family::Own && family == familyOf(to);
}

std::vector<std::string> suggestQuantities(std::string_view name, std::size_t max) {
    const CString given = CString::fromUtf8(name);
    if (given.empty() || max == 0) return {};
    const std::size_t allowed = given.size() <= 3 ? 1 : given.size() <= 6 ? 2 : 3;
    std::vector<std::pair<std::size_t, std::size_t>> candidates;  // (rank, quantity)
    for (std::size_t q = 0; q < QUANTITY_COUNT; ++q) {
        const CString quantity = CString::fromUtf8(NAMES[q]);
        const std::size_t d = distance(given, quantity);
        if (d <= allowed)
            candidates.emplace_back(d, q);
        else if (given.size() >= 3 && containsNoCase(quantity, given))
            candidates.emplace_back(allowed + 1 + quantity.size(), q);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [rank, q] : candidates) {
        if (out.size() == max) break;
        out.emplace_back(NAMES[q]);
    }
    return out;
}

bool hasBasis(std::int32_t row) {
    if (!isRow(row)) return false;
    const UnitDef& unit = UnitCatalogue[row];
    if (unit.basis == BASIS_NONE) return false;
    return familyOf(unit.quantity) != Family::Own || unit.basis != BASIS_MOLE;
}

std::vector<std::string> suggestUnits(const CString& name, std::size_t max) {
    // No unit name is longer than a text column holds; a longer one is near
    // none of them, and is not compared at all.
    if (name.empty() || max == 0 || name.size() > MAX_UNIT_NAME_LENGTH) return {};
    // Short names allow fewer edits, or every one-letter unit would be near.
    const std::size_t allowed = name.size() <= 3 ? 1 : name.size() <= 6 ? 2 : 3;
    struct Candidate {
        std::size_t rank;
        std::int32_t row;
    };
    std::vector<Candidate> candidates;
    // A spelling of another unit tool (degF, lbm) is answered by our name of
    // that unit before any name that merely looks alike.
    const std::optional<std::wstring_view> ours = catalogueNameFor(name);
    const std::int32_t oursRow = ours ? findUnitIndex(*ours) : -1;
    if (oursRow >= 0) candidates.push_back({0, oursRow});
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const CString unit(UnitCatalogue[i].name);
        // A repeated name is offered once, as the row that lookups find.
        const std::int32_t row = findUnitIndex(unit);
        if (row != static_cast<std::int32_t>(i) || row == oursRow) continue;
        // Names whose lengths differ by more than the edits allowed are never
        // near, and a name longer than the unit is not in it: a long name
        // costs a comparison of lengths a row, whatever its length.
        const std::size_t gap = name.size() > unit.size() ? name.size() - unit.size() : unit.size() - name.size();
        if (gap > allowed && name.size() > unit.size()) continue;
        const std::size_t d = gap > allowed ? allowed + 1 : distance(name, unit);
        if (d == 0) continue;
        if (d <= allowed)
            candidates.push_back({d, static_cast<std::int32_t>(i)});
        else if (name.size() >= 2 && containsNoCase(unit, name))
            candidates.push_back({allowed + 1 + unit.size(), static_cast<std::int32_t>(i)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    std::vector<std::string> out;
    for (const Candidate& c : candidates) {
        if (out.size() == max) break;
        out.push_back(CString(UnitCatalogue[c.row].name).toUtf8());
    }
    return out;
}

}  // namespace tavrolin
