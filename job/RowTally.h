// What the job learns from the run's reports beyond counts: the rewrites by
// type and units (for a dry run), integer values that lose a fraction, and
// values that change currency and keep their number.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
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
    struct Currency {
        CString from, to;
        bool changes = false;
    };
    const Currency& currencyOf(const CString& from, const CString& to);

    bool m_byType;
    std::map<std::tuple<CString, CString, CString>, std::size_t> m_typeIndex;
    std::vector<TypeChange> m_types;
    FractionsLost m_fractions;
    std::vector<Currency> m_pairs;  // each (from, to) pair met, with its verdict
    std::map<std::pair<CString, CString>, std::size_t> m_pairIndex;
    std::size_t m_lastPair = 0;
    std::vector<long long> m_pairRows;
};

}  // namespace tavrolin::job
