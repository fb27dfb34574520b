// tavrolin.uom_sets and tavrolin.uom_set: the UOM sets of a database, read
// through the record-set layer as a run reads them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DatabasePath.h"
#include "Errors.h"
#include "Module.h"
#include "platform/dao/Recordset.h"
#include "records/UOMDefaultsSet.h"
#include "tavrolin/Database.h"

namespace tavrolin::python {

namespace {

// Every row of TblUOMSetDetail with its set id.
class SetDetailSet : public CDaoRecordset {
public:
    explicit SetDetailSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 3; }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[UOMSetID]", m_UOMSetID);
        DFX_Text(fx, L"[UOMType]", m_UOMType, 255);
        DFX_Text(fx, L"[Unit]", m_Unit, 255);
    }
    std::int32_t m_UOMSetID = 0;
    CString m_UOMType;
    CString m_Unit;
};

// type -> unit, in stored order; of types equal without regard to letter
// case the first row wins, as the run's lookups find it.
class SetBuilder {
public:
    void add(const CString& type, const CString& unit) {
        CString folded = type;
        folded.MakeUpper();
        if (m_seen.insert(folded).second) m_pairs.emplace_back(type.toUtf8(), unit.toUtf8());
    }
    py::dict dict() const {
        py::dict d;
        for (const auto& [type, unit] : m_pairs) d[py::str(type)] = py::str(unit);
        return d;
    }

private:
    std::set<CString> m_seen;
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

// Opens `path` read-only; a missing file is FileNotFoundError, never created.
void openDatabase(CDaoDatabase& database, const DatabasePath& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path.bytes, ec)) {
        PyErr_SetObject(PyExc_FileNotFoundError, py::make_tuple(ENOENT, "No such file", path.text).ptr());
        throw py::error_already_set();
    }
    DaoOpenOptions options;
    options.readOnly = true;
    try {
        database.Open(path.bytes, options);
    } catch (const CDaoException& e) {
        raiseProjectError(path.text + " is not a SQLite database: " + describeDatabaseError(e), 2, py::none());
    }
}

[[noreturn]] void raiseUnreadable(const DatabasePath& path, const CDaoException& e) {
    raiseProjectError(path.text + " holds no readable UOM sets: " + describeDatabaseError(e), 2, py::none());
}

py::dict uomSets(const py::object& db) {
    const DatabasePath path(db);
    CDaoDatabase database;
    openDatabase(database, path);
    std::map<std::int32_t, SetBuilder> sets;
    try {
        SetDetailSet set(&database);
        set.Open();
        for (; !set.IsEOF(); set.MoveNext()) {
            if (set.IsFieldNull(&set.m_UOMSetID)) continue;
            sets[set.m_UOMSetID].add(set.m_UOMType, set.m_Unit);
        }
        set.Close();
    } catch (const CDaoException& e) {
        raiseUnreadable(path, e);
    }
    py::dict result;
    for (const auto& [id, builder] : sets) result[py::int_(id)] = builder.dict();
    return result;
}

py::dict uomSet(const py::object& db, std::int32_t id) {
    const DatabasePath path(db);
    CDaoDatabase database;
    openDatabase(database, path);
    SetBuilder builder;
    bool any = false;
    try {
        CUOMDefaultsSet set(id, &database);
        set.m_strFilter = L"UOMSetID = " + CString(std::to_wstring(id));
        set.Open();
        for (; !set.IsEOF(); set.MoveNext()) {
            any = true;
            builder.add(set.m_UOMType, set.m_Unit);
        }
        set.Close();
    } catch (const CDaoException& e) {
        raiseUnreadable(path, e);
    }
    if (!any) raiseUnknownUomSet("UOM set " + std::to_string(id) + " is not in " + path.text, id);
    return builder.dict();
}

}  // namespace

void addUomSets(py::module_& m) {
    using namespace py::literals;
    m.def("uom_sets", &uomSets, "db"_a);
    m.def("uom_set", &uomSet, "db"_a, "id"_a);
}

}  // namespace tavrolin::python
