// The conversion run: every stored value of a project rewritten into the
// units of one UOM set.
#pragma once

#include <cstdint>

#include "tavrolin/String.h"
#include "units/RunRules.h"  // refineUomType, toStoredInteger: the run's rules for types and integers
#include "units/UnitDef.h"

namespace tavrolin {

// Walks TblFieldData of the project database that the host keeps under `key`
// and rewrites each eligible row's value and [UOM] into the unit that UOM set
// `uomSetId` assigns to its field's type. Problems are shown as message boxes
// and the run goes on; a database error while rows are walked or rewritten
// closes the run's record sets (keeping what was written) and is thrown on.
//
// The run holds the project's run lock (CDaoDatabase::LockForRun) from start
// to end, so that two runs on one project, in any processes, run one after
// the other; a run that cannot get it within the busy timeout throws the
// DAO_ERR_BUSY CDaoException before it reads anything.
void runConversion(std::uint32_t key, std::int32_t uomSetId);

// Shown, with the row's FieldID and value, when a converted value cannot be
// stored: a [LongValue] outside the 32-bit range, or a finite [DoubleValue]
// that overflowed. The row is then left exactly as it was.
inline constexpr const wchar_t* MSG_VALUE_OUT_OF_RANGE =
    L"Converted value does not fit the field; row left unchanged.";

// Shown, with the row's FieldID and value, when the conversion of a number
// gives no number at all (NaN, as from a NaN ambient pressure). The row is
// then left exactly as it was.
inline constexpr const wchar_t* MSG_VALUE_NOT_A_NUMBER =
    L"Converted value is not a number; row left unchanged.";

}  // namespace tavrolin
