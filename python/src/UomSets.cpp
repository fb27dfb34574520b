// tavrolin.uom_sets and tavrolin.uom_set: the UOM sets of a database, read
// through the record-set layer as a run reads them (by the command's queries).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DatabasePath.h"
#include "Errors.h"
#include "Module.h"
#include "job/Databases.h"
#include "job/ProjectQueries.h"
#include "tavrolin/Database.h"

namespace tavrolin::python {

namespace {

// type -> unit, in stored order; of types equal without regard to letter
// case the first row wins, as the run's lookups find it.
py::dict setDict(const std::vector<std::pair<CString, CString>>& rows) {
    std::set<CString> seen;
    py::dict d;
    for (const auto& [type, unit] : rows) {
        CString folded = type;
        folded.MakeUpper();
        if (seen.insert(folded).second) d[py::str(type.toUtf8())] = py::str(unit.toUtf8());
    }
    return d;
}

// The database named `path`, opened read-only, with the command's checks and
// texts. A missing file is FileNotFoundError (it is never created); a server
// address is handed to the engine as it is and shown without its password.
class UomDatabase {
public:
    explicit UomDatabase(const DatabasePath& path) : m_name(path.bytes), m_shown(job::displayName(path.text)) {
        std::error_code ec;
        if (!job::isServerName(m_name) && !std::filesystem::exists(m_name, ec)) {
            raiseNotFound("no such file: " + m_shown, m_shown);
        }
        if (const std::string why = job::checkDatabaseFile(m_name, false); !why.empty())
            raiseProjectError(why, "cannotOpen", py::none());
        DaoOpenOptions options;
        options.readOnly = true;
        try {
            m_database.Open(m_name, options);
        } catch (const CDaoException& e) {
            const job::OpenFailure failure = job::describeOpenFailure(e, m_name);
            raiseProjectError(failure.line, failureName(failure.kind), py::none());
        }
    }

    CDaoDatabase& database() { return m_database; }
    const std::string& name() const { return m_shown; }

    [[noreturn]] void raiseUnreadable(const CDaoException& e) const {
        raiseProjectError(m_shown + " holds no readable UOM sets: " + job::hidePasswords(describeDatabaseError(e), m_name),
                          "notAProject", py::none());
    }

private:
    std::string m_name;
    std::string m_shown;
    CDaoDatabase m_database;
};

py::dict uomSets(const py::object& db) {
    UomDatabase source{DatabasePath(db)};
    py::dict result;
    try {
        for (const auto& [id, types] : job::listUomSets(source.database()))
            result[py::int_(id)] = setDict(job::readUomSet(source.database(), id));
    } catch (const CDaoException& e) {
        source.raiseUnreadable(e);
    }
    return result;
}

py::dict uomSet(const py::object& db, std::int32_t id) {
    UomDatabase source{DatabasePath(db)};
    std::vector<std::pair<CString, CString>> rows;
    try {
        rows = job::readUomSet(source.database(), id);
    } catch (const CDaoException& e) {
        source.raiseUnreadable(e);
    }
    if (rows.empty()) raiseUnknownUomSet("UOM set " + std::to_string(id) + " is not in " + source.name(), id);
    return setDict(rows);
}

}  // namespace

void addUomSets(py::module_& m) {
    using namespace py::literals;
    m.def("uom_sets", &uomSets, "db"_a);
    m.def("uom_set", &uomSet, "db"_a, "id"_a);
}

}  // namespace tavrolin::python
