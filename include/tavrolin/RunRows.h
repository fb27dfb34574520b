// One stored value as a conversion run into a UOM set would leave it, for
// hosts that show a project in other units without writing it (the SQL
// functions behind `tavrolin sql view`). The answers are the run's own:
// the rows it skips, the type it looks up, the first entry of a type in the
// set, the two conversions through internal units with the ambient pressure
// for gauge units, the integers it stores and the values it refuses to store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrolin/JobApi.h"

namespace tavrolin {

// One row of TblFieldData as the run reads it, with its field type.
struct StoredRow {
    std::optional<double> doubleValue;       // [DoubleValue]
    std::optional<std::int32_t> longValue;   // [LongValue]
    std::optional<std::string_view> unit;    // [UOM], UTF-8
    // The [UOMBasis] of the first TblFieldLibrary row of the row's
    // [FieldTypeID] (a NULL id is 0, as the run reads it); empty, or absent,
    // when there is no such row or its [UOMBasis] is NULL or empty.
    std::optional<std::string_view> uomType;
};

// What the run makes of it.
struct RunRowResult {
    bool rewritten = false;      // false: the run leaves the row exactly as it was
    double doubleValue = 0.0;    // the new [DoubleValue], when the row has one
    std::int32_t longValue = 0;  // the new [LongValue], when the row has only that
    std::string unit;            // the new [UOM] ("" for a type the set lacks)
};

class TAVROLIN_JOB_API RunRows {
public:
    // `set`: the (type, unit) rows of the UOM set in the order a run reads
    // them. Throws ConversionArgumentError for an ambient pressure that is
    // not a positive number of Pa.
    RunRows(std::vector<std::pair<std::string, std::string>> set, double ambientPressure);
    ~RunRows();
    RunRows(const RunRows&) = delete;
    RunRows& operator=(const RunRows&) = delete;

    // What a run makes of `row`. Never throws but std::bad_alloc. What it
    // learns of a (unit, type) pair is kept, so an object serves one thread.
    const RunRowResult& apply(const StoredRow& row);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace tavrolin
