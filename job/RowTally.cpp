// The job's tally of rewritten rows.
#include "job/RowTally.h"

#include <cmath>
#include <string_view>

#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::job {

namespace {

// Money rows are the last quantities of the catalogue, Currency and its
// compounds (CurrencyPerMass, ...).
bool isMoney(std::int32_t row) { return row >= 0 && UnitCatalogue[row].quantity >= Quantity::Currency; }

// The currency of a money row: its name up to the first '/' ("USD" of
// "USD/lb"); empty for a row that is not money.
CString currencyCode(std::int32_t row) {
    if (!isMoney(row)) return {};
    CString code(UnitCatalogue[row].name);
    return code.substr(0, code.find(L'/'));
}

}  // namespace

bool RowTally::changesCurrency(std::int32_t fromRow, std::int32_t toRow) {
    if (!isMoney(fromRow) || !isMoney(toRow)) return false;
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(fromRow)) << 32 |
                              static_cast<std::uint32_t>(toRow);
    if (key == m_lastKey) return m_lastChanges;
    m_lastKey = key;
    auto [at, added] = m_verdicts.try_emplace(key, false);
    if (added) {
        const CString a = currencyCode(fromRow), b = currencyCode(toRow);
        at->second = !a.empty() && !b.empty() && a.CompareNoCase(b) != 0;
    }
    return m_lastChanges = at->second;
}

void RowTally::addRewritten(const RowReport& r) {
    if (m_byType) {
        auto [at, added] = m_typeIndex.try_emplace({r.uomType, r.fromUnit, r.toUnit}, m_types.size());
        if (added) m_types.push_back({r.uomType.toUtf8(), r.fromUnit.toUtf8(), r.toUnit.toUtf8(), 0});
        ++m_types[at->second].rows;
    }
    if (r.integerValue) {
        const double converted = r.converted;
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
    // A pair of units costs one verdict.
    if (changesCurrency(r.fromRow, r.toRow)) {
        auto [at, added] = m_currencyIndex.try_emplace({r.fromUnit, r.toUnit}, m_currency.size());
        if (added) m_currency.push_back({r.fromUnit.toUtf8(), r.toUnit.toUtf8(), 0});
        ++m_currency[at->second].rows;
    }
}

void RowTally::fill(ConvertSummary& summary) const {
    summary.byType = m_types;
    summary.fractionsLost = m_fractions;
    summary.currencyKept = m_currency;
}

}  // namespace tavrolin::job
