// tavrolin.export_uom_set and tavrolin.import_uom_set: a UOM set to a CSV or
// JSON file and back, thin over the job library's UomSets.h.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "Arguments.h"
#include "DatabasePath.h"
#include "Errors.h"
#include "Module.h"
#include "Text.h"
#include "tavrolin/UomSets.h"

namespace tavrolin::python {

namespace {

// Takes a Python int in the range of int32, negative ones included. bool is a subclass of int, so
// it is refused by name; True would otherwise pass as set 1.
std::int32_t setIdOf(const py::handle& value) {
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        raiseWrongType("id", "an int", value);
    int overflow = 0;
    // An int too large for long long sets overflow and returns -1, itself a valid id, so the flag
    // must be tested too. 2**70 is caught by the flag, 2**31 by the comparison with INT32_MAX.
    const long long id = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || id < INT32_MIN || id > INT32_MAX) raiseInvalidArgument("id must fit in 32 bits", "id", py::str(value).cast<std::string>());
    return static_cast<std::int32_t>(id);
}

std::optional<UomSetFormat> formatOf(const py::object& format) {
    // None is passed on as no format, which leaves the choice to the job library.
    if (format.is_none()) return std::nullopt;
    const std::string name = py::str(format);
    // The match is exact, so "CSV" is refused.
    if (name == "csv") return UomSetFormat::Csv;
    if (name == "json") return UomSetFormat::Json;
    raiseInvalidArgument("format must be \"csv\" or \"json\", not " + std::string(py::repr(format)), "format", name);
}

UomSetOptions optionsOf(double busyTimeout, bool allowInternal) {
    UomSetOptions options;
    options.busyTimeoutMs = busyTimeoutMsOf(busyTimeout);
    options.allowInternal = allowInternal;
    return options;
}

// These strings are the "kind" that Python callers see in a problem, so changing one changes the
// module's interface. The return after the switch covers a value that is none of the enumerators.
const char* kindName(UomSetProblemKind kind) {
    switch (kind) {
        case UomSetProblemKind::Malformed: return "malformed";
        case UomSetProblemKind::EmptyType: return "empty_type";
        case UomSetProblemKind::DuplicateType: return "duplicate_type";
        case UomSetProblemKind::EmptyUnit: return "empty_unit";
        case UomSetProblemKind::UnitNotInCatalogue: return "unit_not_in_catalogue";
    }
    return "malformed";
}

// Each problem becomes a dict. Type and unit go through text, so a caller can get their original
// bytes back; the message goes through shownText, as it is only meant to be read.
py::list problemsOf(const std::vector<UomSetProblem>& problems) {
    using namespace py::literals;
    py::list list;
    for (const UomSetProblem& p : problems)
        list.append(py::dict("line"_a = p.line, "kind"_a = kindName(p.kind), "type"_a = text(p.type),
                             "unit"_a = text(p.unit), "first_line"_a = p.firstLine,
                             "suggestions"_a = texts(p.suggestions), "text"_a = shownText(p.text)));
    return list;
}

// A refusal or failure as the module's exceptions: a file the check refuses
// as UomSetFileError with its problems, the rest as raiseFault tells them.
void raiseFor(const Fault& fault, std::int32_t id, const std::vector<UomSetProblem>& problems,
              const std::string& missing) {
    using namespace py::literals;
    // Lets callers pass every result through here without testing it first; problems that come
    // without a fault raise nothing.
    if (fault.kind == JobFailure::None) return;
    if (fault.kind == JobFailure::RefusedByCheck) {
        py::object error = py::module_::import("tavrolin._errors")
                               .attr("UomSetFileError")(shownText(inPythonWords(fault)), "problems"_a = problemsOf(problems));
        // Sets the instance already made, with its problems, as the current Python error; the
        // error_already_set thrown next picks it up from there.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    raiseFault(fault, missing, id);
}

// The name that is missing when the job says NotFound: the database, else
// the file (or the folder it would be written in).
std::string missingOf(const DatabasePath& database, const py::object* file) {
    // Looked up after the job has run, and on success too, since callers pass the result as an
    // argument. It may convert a Python object, so it needs the GIL.
    std::error_code ec;
    if (!database.server() && !std::filesystem::exists(database.bytes, ec)) return database.text;
    return file != nullptr ? DatabasePath(*file).text : database.text;
}

py::str exportUomSetTo(const py::object& db, const py::object& id, const py::object& file, const py::object& format,
                       double busyTimeout) {
    const DatabasePath database(db);
    const std::int32_t setId = setIdOf(id);
    const std::optional<UomSetFormat> as = formatOf(format);
    std::optional<std::string> path;
    // Without a file the path stays empty, and the exported text reaches the caller only as the
    // return value.
    if (!file.is_none()) path = DatabasePath(file).bytes;
    const UomSetOptions options = optionsOf(busyTimeout, false);
    UomSetExportResult result;
    {
        py::gil_scoped_release release;
        result = exportUomSet(database.bytes, setId, as, path, options);
    }
    // Returns only when there is no fault, so the text below is that of a finished export.
    raiseFor(result.fault, setId, {}, missingOf(database, file.is_none() ? nullptr : &file));
    return text(result.text);
}

// Works in two passes: the file is checked and its warnings are given, then the import reads the
// same path. The GIL is released in both passes and held between them for the warnings.
int importUomSetFrom(const py::object& db, const py::object& id, const py::object& file, const py::object& format,
                     bool allowInternal, double busyTimeout) {
    const DatabasePath database(db);
    const std::int32_t setId = setIdOf(id);
    const DatabasePath path(file);
    const std::optional<UomSetFormat> as = formatOf(format);
    const UomSetOptions options = optionsOf(busyTimeout, allowInternal);
    // What allow_internal lets through is told, as the command tells it, and
    // before anything is written: a warnings filter that makes it an error
    // leaves the database as it was.
    UomSetWriteResult checked;
    bool idTaken = false;
    {
        py::gil_scoped_release release;
        checked = checkUomSetFile(path.bytes, as, options);
        // An id that holds rows is refused by the import: nothing to warn of.
        if (checked.ok() && !checked.problems.empty()) idTaken = readUomSet(database.bytes, setId, options).ok();
    }
    if (idTaken) checked.problems.clear();
    // A refused file raises here, before any warning; the problems left after this line are the
    // ones let through.
    raiseFor(checked.fault, setId, checked.problems, missingOf(database, &file));
    py::object warn = py::module_::import("warnings").attr("warn");
    py::object category = py::module_::import("tavrolin._errors").attr("TavrolinWarning");
    // A message reads like "set.csv:4: ...; imported as it is". Compiled code has no Python frame
    // of its own, so stack level 2 points one frame above the Python code that called this
    // function.
    for (const UomSetProblem& p : checked.problems)
        warn(shownText(path.text + ":" + std::to_string(p.line) + ": " + p.text + "; imported as it is"), category, 2);
    UomSetWriteResult result;
    {
        py::gil_scoped_release release;
        result = importUomSet(database.bytes, setId, path.bytes, as, options);
    }
    // The import is given the path and not the checked rows, so its own fault and problems count,
    // even after a clean check. This is also where an id already taken is raised.
    raiseFor(result.fault, setId, result.problems, missingOf(database, &file));
    return result.rows;
}

}  // namespace

void addUomSetFiles(py::module_& m) {
    using namespace py::literals;
    m.def("export_uom_set", &exportUomSetTo, "db"_a, "id"_a, "file"_a = py::none(), py::kw_only(),
          "format"_a = py::none(), "busy_timeout"_a = 5.0);
    m.def("import_uom_set", &importUomSetFrom, "db"_a, "id"_a, "file"_a, py::kw_only(), "format"_a = py::none(),
          "allow_internal"_a = false, "busy_timeout"_a = 5.0);
}

}  // namespace tavrolin::python
