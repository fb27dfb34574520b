// What a host may learn of a conversion run while it goes: one report per
// stored row, for summaries, progress and previews. Reports are optional; a
// run behaves the same with no observer installed.
#pragma once

#include <cstdint>
#include <functional>

#include "tavrolin/String.h"

namespace tavrolin {

enum class RowOutcome {
    Rewritten,               // value and unit written
    SkippedNullUnit,         // [UOM] is NULL
    SkippedPercent,          // [UOM] is "Percent"
    SkippedNoValue,          // [DoubleValue] and [LongValue] are both NULL
    SkippedUnknownFieldType, // [FieldTypeID] not in TblFieldLibrary
    SkippedEmptyUomType,     // the field type's [UOMBasis] is empty
    SkippedOutOfRange       // the converted value cannot be stored: an integer
                            // outside 32 bits, or a number that overflowed
};

struct RowReport {
    RowOutcome outcome = RowOutcome::Rewritten;
    std::int32_t fieldId = 0;
    std::int32_t fieldTypeId = 0;
    CString uomType;   // the UOM type looked up (after refinement), if reached
    CString fromUnit;  // [UOM] as stored
    CString toUnit;    // the unit written, for rewritten rows
    bool integerValue = false;  // the value was [LongValue]
    double before = 0.0;
    double after = 0.0;       // as written: for [LongValue], cut toward zero
    double converted = 0.0;   // the converted number before any cut
    // The catalogue rows of fromUnit and toUnit, once the row reached its
    // target (-1 for a name the catalogue lacks or one passed through).
    std::int32_t fromRow = -1;
    std::int32_t toRow = -1;
};

using RunObserver = std::function<void(const RowReport&)>;

// Installs `observer` (an empty one removes it) and returns the previous one.
RunObserver setRunObserver(RunObserver observer);

// Called by the run for every row it walks.
void reportRow(const RowReport& report);

// Whether an observer is installed (the run skips building reports if not).
bool hasRunObserver();

}  // namespace tavrolin
