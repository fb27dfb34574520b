// What the command reads of a project for itself, through the library's own
// record sets: whether it is a project the library can convert, the UOM sets
// a database holds, and the stored values with their field types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "job/FieldTypeIndex.h"
#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin::job {

struct ProjectContents {
    long long storedValues = 0;  // rows of TblFieldData
    long long fieldTypes = 0;    // rows of TblFieldLibrary
};

// What a run will meet in a project: the rows that a run converts (a unit
// that is not NULL or "Percent"), counted by stored unit and by the
// [UOMBasis] of their field type as the run finds it (the first library row
// of that id). Units and types are kept once each and referred to by index,
// so that a project with many field types costs little per type.
struct ProjectCensus {
    ProjectContents contents;
    std::vector<CString> units;     // the stored units the groups name
    std::vector<CString> uomTypes;  // the [UOMBasis] values the field types name
    // A group's type when its field type is not in the library.
    static constexpr std::uint32_t NO_FIELD_TYPE = 0xFFFFFFFFu;
    struct Group {
        std::size_t unit = 0;           // into units
        std::uint32_t uomType = 0;      // into uomTypes, or NO_FIELD_TYPE
        long long rows = 0;
    };
    std::vector<Group> groups;
    // Field type id -> index into uomTypes.
    FieldTypeIndex fieldTypes;
    // True when rows without any value (which a run leaves alone) are left
    // out of the groups; a quick census counts them in, in no particular
    // order.
    bool exact = false;
};

// Counts and checks TblFieldLibrary and then TblFieldData inside the engine,
// with the columns a run binds, so that a project the run could not read
// through is found before anything is written, and gathers the groups from
// one grouped count. Throws the first CDaoException met, as a walk would.
ProjectCensus surveyProject(CDaoDatabase& database);

// The same census by a walk through TblFieldData, leaving out rows without
// a value: for telling exact row counts once the quick census found a
// problem. Throws CDaoException.
ProjectCensus surveyProjectExactly(CDaoDatabase& database);

// The (type, unit) pairs of UOM set `id`, read as a run reads them, in
// stored order. Throws CDaoException.
std::vector<std::pair<CString, CString>> readUomSet(CDaoDatabase& database, std::int32_t id);

// UOM set id -> number of rows (types) in TblUOMSetDetail. Throws CDaoException.
std::map<std::int32_t, int> listUomSets(CDaoDatabase& database);

// Each set's rows and the distinct units under which a run would write values
// in internal units (an empty or NULL unit as ""), in the engine's order of
// names, from one grouped count. Throws CDaoException.
struct UomSetUnits {
    int rows = 0;
    std::vector<CString> unknownUnits;
};
std::map<std::int32_t, UomSetUnits> countUomSetUnits(CDaoDatabase& database);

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

}  // namespace tavrolin::job
