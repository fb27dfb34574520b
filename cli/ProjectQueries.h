// What the command reads of a project for itself: the UOM sets a database
// holds and the stored values with their field types, for looking.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin::cli {

// UOM set id -> number of rows (types) in TblUOMSetDetail. Throws CDaoException.
std::map<std::int32_t, int> listUomSets(CDaoDatabase& database);

struct StoredValue {
    std::int32_t fieldId = 0;
    std::int32_t fieldTypeId = 0;
    CString fieldName;  // from TblFieldLibrary, empty when the type is not there
    CString uomType;    // [UOMBasis] of the field type
    std::optional<double> doubleValue;
    std::optional<std::int32_t> longValue;
    std::optional<CString> unit;
};

// Calls `visit` for the stored values of TblFieldData in stored order until it
// answers false. Throws CDaoException.
void forEachStoredValue(CDaoDatabase& database, const std::function<bool(const StoredValue&)>& visit);

// Number of rows of TblFieldData. Throws CDaoException.
long long countStoredValues(CDaoDatabase& database);

}  // namespace tavrolin::cli
