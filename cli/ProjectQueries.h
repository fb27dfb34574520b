// What the command reads of a project for itself, through the library's own
// record sets: whether it is a project the library can convert, the UOM sets
// a database holds, and the stored values with their field types.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin::cli {

struct ProjectContents {
    long long storedValues = 0;  // rows of TblFieldData
    long long fieldTypes = 0;    // rows of TblFieldLibrary
};

// Reads every row of TblFieldData and TblFieldLibrary with the columns a run
// binds, so that a project the run could not read through is found before
// anything is written. Throws the first CDaoException met.
ProjectContents checkProject(CDaoDatabase& database);

// What a run will meet in a project, gathered in one read of each table: the
// rows that a run converts (a unit that is not NULL or "Percent", and a
// value), counted by stored unit and field type, and each field type's
// [UOMBasis] as the run finds it (the first library row of that id).
struct ProjectCensus {
    ProjectContents contents;
    struct Group {
        CString unit;
        std::int32_t fieldTypeId = 0;
        long long rows = 0;
    };
    std::vector<Group> groups;  // in the order first met
    std::unordered_map<std::int32_t, CString> uomTypes;
};

// Reads TblFieldData and TblFieldLibrary through with the columns a run
// binds, so that a project the run could not read through is found before
// anything is written. Throws the first CDaoException met.
ProjectCensus surveyProject(CDaoDatabase& database);

// The (type, unit) pairs of UOM set `id`, read as a run reads them, in
// stored order. Throws CDaoException.
std::vector<std::pair<CString, CString>> readUomSet(CDaoDatabase& database, std::int32_t id);

// UOM set id -> number of rows (types) in TblUOMSetDetail. Throws CDaoException.
std::map<std::int32_t, int> listUomSets(CDaoDatabase& database);

// The rows of UOM set `id`, read as a run reads them ([UOMType] and [Unit] of
// the rows that pass "UOMSetID = id"). Throws CDaoException.
int countUomSetRows(CDaoDatabase& database, std::int32_t id);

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

}  // namespace tavrolin::cli
