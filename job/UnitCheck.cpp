// The check before writing, from a census of the project and the UOM set.
#include "job/UnitCheck.h"

#include <cstdint>
#include <unordered_map>

#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::job {

namespace {

constexpr std::size_t SUGGESTIONS = 3;
// Near names are looked for among the first names of each list only: a
// project with thousands of misspelt units needs no more to be corrected.
constexpr std::size_t SUGGESTED_ENTRIES = 50;

bool sameNoCase(const CString& a, const wchar_t* b) { return a.CompareNoCase(b) == 0; }

// A unit the run reads as internal units after a message: one that is not
// empty, not a name the conversion passes through, and not in the catalogue.
bool storedUnitUnknown(const CString& unit) {
    if (unit.empty() || sameNoCase(unit, L"Vessel-Volume") || sameNoCase(unit, L"Bed Volume") ||
        sameNoCase(unit, L"% max"))
        return false;
    return findUnitIndex(unit) < 0;
}

// The UOM type a run looks up for a field of type `type` whose stored unit
// has `basis`: amounts and flows take their mass, mole or volume form.
CString refinedType(const CString& type, UnitBasis basis) {
    const bool amount = sameNoCase(type, L"Amount") || sameNoCase(type, L"AmtAndPct");
    const bool flow = sameNoCase(type, L"Flow Rate");
    if (amount || flow) {
        switch (basis) {
            case BASIS_MASS: return amount ? L"Mass" : L"MassFlowRate";
            case BASIS_MOLE: return amount ? L"Mole" : L"MoleFlowRate";
            case BASIS_VOLUME: return amount ? L"Volume" : L"VolumeFlowRate";
            default: break;
        }
    }
    return type;
}

CString upper(CString s) {
    s.MakeUpper();
    return s;
}

// Counts keyed without regard to case, kept in the order first met.
class Tally {
public:
    void add(const CString& key, const CString& type, const CString& unit, long long rows) {
        auto [it, added] = m_index.try_emplace(key, m_counts.size());
        if (added) m_counts.push_back({type, unit, 0});
        m_counts[it->second].rows += rows;
    }
    std::vector<UnitProblems::Count> take() { return std::move(m_counts); }

private:
    std::unordered_map<std::wstring, std::size_t> m_index;
    std::vector<UnitProblems::Count> m_counts;
};

std::vector<std::string> suggestions(const CString& unit, std::size_t entry) {
    if (entry >= SUGGESTED_ENTRIES) return {};
    return suggestUnits(unit, SUGGESTIONS);
}

std::string plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

long long rowsOf(const std::vector<UnitProblems::Count>& counts) {
    long long n = 0;
    for (const auto& c : counts) n += c.rows;
    return n;
}

}  // namespace

bool targetUnitUnknown(const CString& unit) {
    if (unit.empty()) return true;
    if (unit.CompareNoCase(L"Vessel-Volume") == 0) return false;
    return findUnitIndex(unit) < 0;
}

UnitProblems findUnitProblems(const ProjectCensus& census, const std::vector<std::pair<CString, CString>>& pairs) {
    std::unordered_map<std::wstring, const CString*> set;
    for (const auto& [type, unit] : pairs) set.try_emplace(upper(type), &unit);

    // What a stored unit tells, and what a field type meets in the set for a
    // unit of each basis, worked out once each: a project has many groups
    // but few units and types.
    struct Unit {
        bool known = false;  // worked out
        bool unknown = false;
        UnitBasis basis = BASIS_NONE;
        CString key;
    };
    enum class Meets { Unknown, Nothing, Missing, UnknownSetUnit };
    struct Target {
        Meets meets = Meets::Unknown;
        CString type;
        CString key;
        const CString* setUnit = nullptr;
    };
    std::vector<Unit> units(census.units.size());
    std::vector<char> leftAlone(census.uomTypes.size());
    for (std::size_t t = 0; t < census.uomTypes.size(); ++t)
        leftAlone[t] = census.uomTypes[t].CompareNoCase(L"") == 0 ? 1 : 0;
    std::unordered_map<std::uint64_t, Target> targets;  // by type index and basis

    Tally stored, missing, setUnits;
    for (const ProjectCensus::Group& g : census.groups) {
        if (g.uomType == ProjectCensus::NO_FIELD_TYPE || leftAlone[g.uomType] != 0) continue;
        Unit& unit = units[g.unit];
        const CString& unitName = census.units[g.unit];
        if (!unit.known) {
            unit.known = true;
            unit.unknown = storedUnitUnknown(unitName);
            unit.basis = getUnitBasis(unitName);
            if (unit.unknown) unit.key = upper(unitName);
        }
        if (unit.unknown) stored.add(unit.key, L"", unitName, g.rows);
        const std::uint64_t at = static_cast<std::uint64_t>(g.uomType) << 32 |
                                 static_cast<std::uint32_t>(unit.basis);
        Target& target = targets[at];
        if (target.meets == Meets::Unknown) {
            target.type = refinedType(census.uomTypes[g.uomType], unit.basis);
            target.key = upper(target.type);
            const auto found = set.find(target.key);
            if (found == set.end()) {
                target.meets = Meets::Missing;
            } else if (targetUnitUnknown(*found->second)) {
                target.meets = Meets::UnknownSetUnit;
                target.setUnit = found->second;
            } else {
                target.meets = Meets::Nothing;
            }
        }
        if (target.meets == Meets::Missing) missing.add(target.key, target.type, L"", g.rows);
        if (target.meets == Meets::UnknownSetUnit) setUnits.add(target.key, target.type, *target.setUnit, g.rows);
    }
    UnitProblems problems;
    problems.storedUnitsNotInCatalogue = stored.take();
    problems.typesNotInSet = missing.take();
    problems.setUnitsNotInCatalogue = setUnits.take();
    return problems;
}

CheckFindings findingsOf(const UnitProblems& problems) {
    const auto list = [](const std::vector<UnitProblems::Count>& counts, bool suggest) {
        std::vector<CheckFinding> out;
        for (const auto& c : counts)
            out.push_back({c.type.toUtf8(), c.unit.toUtf8(), c.rows,
                           suggest ? suggestions(c.unit, out.size()) : std::vector<std::string>{}});
        return out;
    };
    CheckFindings findings;
    findings.storedUnitsNotInCatalogue = list(problems.storedUnitsNotInCatalogue, true);
    findings.typesNotInSet = list(problems.typesNotInSet, false);
    findings.setUnitsNotInCatalogue = list(problems.setUnitsNotInCatalogue, true);
    return findings;
}

std::string countLine(const UnitProblems& problems, std::int32_t setId) {
    std::string line;
    const auto part = [&](const std::vector<UnitProblems::Count>& counts, const char* one, const char* many) {
        if (counts.empty()) return;
        if (!line.empty()) line += ", ";
        line += plural(static_cast<long long>(counts.size()), one, many) + " (" +
                plural(rowsOf(counts), "row", "rows") + ")";
    };
    const std::string set = " UOM set " + std::to_string(setId) + " lacks";
    const std::string oneType = "type that" + set, manyTypes = "types that" + set;
    const std::string oneUnit = "unit of UOM set " + std::to_string(setId) + " that the catalogue lacks";
    const std::string manyUnits = "units of UOM set " + std::to_string(setId) + " that the catalogue lacks";
    part(problems.storedUnitsNotInCatalogue, "stored unit that the catalogue lacks", "stored units that the catalogue lacks");
    part(problems.typesNotInSet, oneType.c_str(), manyTypes.c_str());
    part(problems.setUnitsNotInCatalogue, oneUnit.c_str(), manyUnits.c_str());
    return line;
}

}  // namespace tavrolin::job
