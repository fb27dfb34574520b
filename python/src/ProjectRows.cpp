// tavrolin.compare_projects: the rows in which two copies of a project
// differ, thin over the job library's ProjectRows.h.
#include <pybind11/pybind11.h>

#include "Arguments.h"
#include "DatabasePath.h"
#include "Errors.h"
#include "Module.h"
#include "tavrolin/ProjectRows.h"

namespace tavrolin::python {

namespace {

// Tells an absent cell from one with empty columns: no cell gives None, while a cell that holds
// only the double 2.5 gives cls(2.5, None, None).
py::object cellOf(const py::handle& cls, const std::optional<StoredCell>& cell) {
    if (!cell) return py::none();
    const auto optional = [](const auto& v) { return v ? py::cast(*v) : py::none(); };
    return cls(optional(cell->doubleValue), optional(cell->longValue), optional(cell->unit));
}

py::list compareProjects(const py::object& project, const py::object& other, const py::object& busyTimeout) {
    // Paths and timeout are turned into C++ values first, as Python objects may not be touched
    // once the GIL is released.
    const DatabasePath a(project), b(other);
    const int busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
    ProjectRowsResult result;
    {
        py::gil_scoped_release release;
        result = tavrolin::compareProjects(a.bytes, b.bytes, busyTimeoutMs);
    }
    // No UOM set takes part in a comparison, so the set id handed on is 0.
    if (!result.ok()) raiseFault(result.fault, DatabasePath::firstMissing({&a, &b}), 0);
    // The record classes are looked up once, with the GIL held again, and then called for each
    // row; the list keeps the order of the job's rows.
    py::module_ records = py::module_::import("tavrolin._summary");
    py::object storedValue = records.attr("StoredValue"), comparedRow = records.attr("ComparedRow");
    py::list rows;
    for (const ProjectRow& r : result.rows)
        rows.append(comparedRow(r.fieldId, r.fieldTypeId, r.fieldName, r.uomType, cellOf(storedValue, r.value),
                                cellOf(storedValue, r.other), r.differs));
    return rows;
}

}  // namespace

void addProjectRows(py::module_& m) {
    using namespace py::literals;
    m.def("compare_projects", &compareProjects, "project"_a, "other"_a, py::kw_only(), "busy_timeout"_a = 5.0);
}

}  // namespace tavrolin::python
