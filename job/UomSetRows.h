// The rows of UOM sets as a transaction of the database reads and writes
// them: all of TblUOMSetDetail's columns, one set at a time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin::job {

// REQUIRES: a transaction of `database` is open (CDaoDatabase::BeginTrans),
// for all three. Each throws CDaoException.

// The (type, unit) rows of set `id` as a run reads them (NULL as ""), in
// its order, as the transaction sees them.
std::vector<std::pair<CString, CString>> readUomSetRows(CDaoDatabase& database, std::int32_t id);

// Adds `rows` as rows of set `id`, in their order.
void addUomSetRows(CDaoDatabase& database, std::int32_t id, const std::vector<std::pair<CString, CString>>& rows);

// Removes the rows of set `id`; how many there were.
long long deleteUomSetRows(CDaoDatabase& database, std::int32_t id);

}  // namespace tavrolin::job
