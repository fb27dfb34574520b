// A stored value as a run would leave it: the run's rules, from the library's
// own code (refinedType, toStoredInteger, the conversions of UnitConversion),
// with what each (unit, type) pair needs worked out once.
#include "tavrolin/RunRows.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "tavrolin/String.h"
#include "tavrolin/Units.h"
#include "units/RunRules.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

namespace {

// One direction of the run's conversions; a unit the catalogue lacks leaves
// the value as it is, as the run does after its message.
std::optional<UnitConversion> direction(std::string_view from, std::string_view to, double ambientPressure) {
    ConversionOptions options;
    options.ambientPressure = ambientPressure;
    try {
        return UnitConversion(from, to, options);
    } catch (const UnknownUnitError&) {
        return std::nullopt;
    }
}

double through(const std::optional<UnitConversion>& c, double v) {
    if (!c) return v;
    double out;
    c->apply(&v, &out, 1);
    return out;
}

// All a (unit, type) pair needs.
struct Pair {
    bool percent = false;
    std::string target;
    std::optional<UnitConversion> toInternal;
    std::optional<UnitConversion> fromInternal;
};

}  // namespace

struct RunRows::State {
    std::vector<std::pair<CString, std::string>> set;
    double ambientPressure;
    std::unordered_map<std::string, Pair> pairs;
    std::string key;
    RunRowResult result;

    const Pair& pairOf(std::string_view unit, std::string_view type) {
        key.clear();
        key += std::to_string(unit.size());
        key += ':';
        key.append(unit);
        key.append(type);
        if (auto it = pairs.find(key); it != pairs.end()) return it->second;
        Pair p;
        const UnitLookup found = findUnit(CString::fromUtf8(unit));
        p.percent = found.percent;
        const UnitBasis basis = found.index < 0 ? BASIS_NONE : UnitCatalogue[found.index].basis;
        const CString fieldType = CString::fromUtf8(type);
        const CString& wanted = refinedType(fieldType, basis);
        for (const auto& [setType, setUnit] : set) {
            if (setType.CompareNoCase(wanted) == 0) {
                p.target = setUnit;
                break;
            }
        }
        p.toInternal = direction(unit, "", ambientPressure);
        p.fromInternal = direction("", p.target, ambientPressure);
        return pairs.emplace(key, std::move(p)).first->second;
    }
};

RunRows::RunRows(std::vector<std::pair<std::string, std::string>> set, double ambientPressure)
    : m_state(std::make_unique<State>()) {
    if (!(ambientPressure > 0.0) || !std::isfinite(ambientPressure)) throw ConversionArgumentError::forAmbientPressure(ambientPressure);
    m_state->ambientPressure = ambientPressure;
    for (auto& [type, unit] : set) m_state->set.emplace_back(CString::fromUtf8(type), std::move(unit));
}

RunRows::~RunRows() = default;

const RunRowResult& RunRows::apply(const StoredRow& row) {
    RunRowResult& r = m_state->result;
    r.rewritten = false;
    if (!row.unit || (!row.doubleValue && !row.longValue) || !row.uomType || row.uomType->empty()) return r;
    const Pair& p = m_state->pairOf(*row.unit, *row.uomType);
    if (p.percent) return r;
    const bool integer = !row.doubleValue;
    const double before = integer ? static_cast<double>(*row.longValue) : *row.doubleValue;
    const double converted = through(p.fromInternal, through(p.toInternal, before));
    if (integer) {
        if (!toStoredInteger(converted, r.longValue)) return r;
    } else {
        // The run stores no NaN, and never lets a finite number overflow.
        if (std::isnan(converted) || (std::isfinite(before) && !std::isfinite(converted))) return r;
        r.doubleValue = converted;
    }
    r.unit = p.target;
    r.rewritten = true;
    return r;
}

}  // namespace tavrolin
