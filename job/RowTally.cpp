// The job's tally of rewritten rows.
#include "job/RowTally.h"

#include <cmath>
#include <string_view>

#include "units/Conversion.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::job {

namespace {

// The currency of a money unit: its name up to the first '/' ("USD" of
// "USD/lb"); empty for a unit that is not money or not in the catalogue.
CString currencyCode(const CString& unit) {
    const std::int32_t row = findUnitIndex(unit);
    if (row < 0) return {};
    if (quantityName(UnitCatalogue[row].quantity).rfind("Currency", 0) != 0) return {};
    CString code(UnitCatalogue[row].name);
    code = code.substr(0, code.find(L'/'));
    return code;
}

// The number the run worked out before it cut it to an integer, by the same
// two conversions with the same parameters; NaN where a unit is not in the
// catalogue (the run then kept the value as it was).
double convertedBeforeCut(const RowReport& r) {
    const UnitLookup from = findUnit(r.fromUnit), to = findUnit(r.toUnit);
    if ((from.index < 0 && !from.passesToInternal) || (to.index < 0 && !to.passesToUser)) return NAN;
    return internalToUser(to, r.toUnit, userToInternal(from, r.fromUnit, r.before, 1.0, 1.0), 1.0, 1.0);
}

}  // namespace

const RowTally::Currency& RowTally::currencyOf(const CString& from, const CString& to) {
    if (m_lastPair < m_pairs.size() && m_pairs[m_lastPair].from == from && m_pairs[m_lastPair].to == to)
        return m_pairs[m_lastPair];
    auto [at, added] = m_pairIndex.try_emplace({from, to}, m_pairs.size());
    m_lastPair = at->second;
    if (!added) return m_pairs[m_lastPair];
    const CString a = currencyCode(from), b = currencyCode(to);
    m_pairs.push_back({from, to, !a.empty() && !b.empty() && a.CompareNoCase(b) != 0});
    m_pairRows.push_back(0);
    return m_pairs.back();
}

void RowTally::addRewritten(const RowReport& r) {
    if (m_byType) {
        auto [at, added] = m_typeIndex.try_emplace({r.uomType, r.fromUnit, r.toUnit}, m_types.size());
        if (added) m_types.push_back({r.uomType.toUtf8(), r.fromUnit.toUtf8(), r.toUnit.toUtf8(), 0});
        ++m_types[at->second].rows;
    }
    if (r.integerValue && r.fromUnit != r.toUnit) {
        const double converted = convertedBeforeCut(r);
        const double lost = std::fabs(converted - r.after);
        if (std::isfinite(lost) && lost > 0.0) {
            ++m_fractions.rows;
            if (lost > m_fractions.largest) {
                m_fractions.largest = lost;
                m_fractions.largestFieldId = r.fieldId;
                m_fractions.fromUnit = r.fromUnit.toUtf8();
                m_fractions.toUnit = r.toUnit.toUtf8();
                m_fractions.before = r.before;
                m_fractions.converted = converted;
            }
        }
    }
    // A pair of units costs one verdict; rows of one pair often come together.
    if (currencyOf(r.fromUnit, r.toUnit).changes) ++m_pairRows[m_lastPair];
}

void RowTally::fill(ConvertSummary& summary) const {
    summary.byType = m_types;
    summary.fractionsLost = m_fractions;
    for (std::size_t i = 0; i < m_pairs.size(); ++i)
        if (m_pairs[i].changes && m_pairRows[i] > 0)
            summary.currencyKept.push_back({m_pairs[i].from.toUtf8(), m_pairs[i].to.toUtf8(), m_pairRows[i]});
}

}  // namespace tavrolin::job
