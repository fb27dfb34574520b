// Database names from Python, by os.fsencode so that no byte of a path is lost.
#include "DatabasePath.h"

#include <filesystem>

#include "Errors.h"
#include "tavrolin/DatabaseNames.h"

namespace tavrolin::python {

namespace py = pybind11;

DatabasePath::DatabasePath(const py::handle& db) {
    py::module_ os = py::module_::import("os");
    if (!PyUnicode_Check(db.ptr()) && !PyBytes_Check(db.ptr()) &&
        !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(db.ptr())), "__fspath__"))
        raiseArgumentType(std::string("a database must be named by a str, bytes or os.PathLike, not ") +
                              Py_TYPE(db.ptr())->tp_name,
                          "");
    bytes = os.attr("fsencode")(db).cast<std::string>();
    text = os.attr("fsdecode")(db).attr("encode")("utf-8", "backslashreplace").cast<std::string>();
    // As open() does: no file name holds a NUL, and a C string would end there.
    if (bytes.find('\0') != std::string::npos) raiseInvalidArgument("embedded null byte in a database name", "db");
}

bool DatabasePath::server() const { return isServerAddress(bytes); }

std::string DatabasePath::firstMissing(std::initializer_list<const DatabasePath*> names) {
    for (const DatabasePath* name : names) {
        std::error_code ec;
        if (!name->server() && !std::filesystem::exists(name->bytes, ec)) return name->text;
    }
    return (*names.begin())->text;
}

}  // namespace tavrolin::python
