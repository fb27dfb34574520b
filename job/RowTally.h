// What the job learns from the run's reports beyond counts: the rewrites by
// type and units (for a dry run), integer values that lose a fraction, and
// values that change currency and keep their number.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/String.h"

namespace tavrolin::job {

class RowTally {
public:
    explicit RowTally(bool byType) : m_byType(byType) {}

    // A rewritten row, as the run reported it. Called on the run's thread,
    // inside the run (the ambient pressure of its host object is current).
    void addRewritten(const RowReport& r);

    void fill(ConvertSummary& summary) const;

private:
    // Whether a value from catalogue row `fromRow` into `toRow` changes
    // currency; one verdict a pair of rows.
    bool changesCurrency(std::int32_t fromRow, std::int32_t toRow);

    bool m_byType;
    std::map<std::tuple<CString, CString, CString>, std::size_t> m_typeIndex;
    std::vector<TypeChange> m_types;
    FractionsLost m_fractions;
    std::unordered_map<std::uint64_t, bool> m_verdicts;  // by the pair of rows
    std::uint64_t m_lastKey = UINT64_MAX;
    bool m_lastChanges = false;
    // The pairs of names that change currency; few in any project.
    std::map<std::pair<CString, CString>, std::size_t> m_currencyIndex;
    std::vector<CurrencyKept> m_currency;
};

}  // namespace tavrolin::job
