// tavrolin.uom_sets and tavrolin.uom_set: the UOM sets of a database as a
// run reads them, thin over the job library's UomSets.h.
#include <pybind11/pybind11.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "DatabasePath.h"
#include "Errors.h"
#include "Module.h"
#include "Text.h"
#include "tavrolin/String.h"
#include "tavrolin/UomSets.h"

namespace tavrolin::python {

namespace {

// type -> unit, in the run's order; of types equal without regard to letter
// case the first row wins, as the run's lookups find it.
py::dict setDict(const std::vector<UomSetEntry>& entries) {
    std::set<CString> seen;
    py::dict d;
    for (const UomSetEntry& entry : entries) {
        CString folded = CString::fromUtf8(entry.type);
        folded.MakeUpper();
        if (seen.insert(folded).second) d[text(entry.type)] = text(entry.unit);
    }
    return d;
}

std::vector<UomSetEntry> readSet(const DatabasePath& path, std::int32_t id) {
    UomSetReadResult read;
    {
        py::gil_scoped_release release;
        read = readUomSet(path.bytes, id);
    }
    if (!read.ok()) raiseFault(read.fault, path.text, id);
    return read.entries;
}

py::dict uomSets(const py::object& db) {
    const DatabasePath path(db);
    UomSetListResult listed;
    {
        py::gil_scoped_release release;
        listed = listUomSets(path.bytes);
    }
    if (!listed.ok()) raiseFault(listed.fault, path.text, 0);
    py::dict result;
    for (const UomSetInfo& set : listed.sets) result[py::int_(set.id)] = setDict(readSet(path, set.id));
    return result;
}

py::dict uomSet(const py::object& db, const py::object& id) {
    if (PyBool_Check(id.ptr()) || !PyLong_Check(id.ptr())) raiseWrongType("id", "an int", id);
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(id.ptr(), &overflow);
    if (overflow != 0 || n < INT32_MIN || n > INT32_MAX)
        raiseInvalidArgument("id must fit in 32 bits", "id", py::str(id).cast<std::string>());
    return setDict(readSet(DatabasePath(db), static_cast<std::int32_t>(n)));
}

}  // namespace

void addUomSets(py::module_& m) {
    using namespace py::literals;
    m.def("uom_sets", &uomSets, "db"_a);
    m.def("uom_set", &uomSet, "db"_a, "id"_a);
}

}  // namespace tavrolin::python
