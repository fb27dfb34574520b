// Database names from Python, by os.fsencode so that no byte of a path is lost.
#include "DatabasePath.h"

#include "Errors.h"

namespace tavrolin::python {

namespace py = pybind11;

DatabasePath::DatabasePath(const py::handle& db) {
    py::module_ os = py::module_::import("os");
    bytes = os.attr("fsencode")(db).cast<std::string>();
    text = os.attr("fsdecode")(db).attr("encode")("utf-8", "backslashreplace").cast<std::string>();
    // As open() does: no file name holds a NUL, and a C string would end there.
    if (bytes.find('\0') != std::string::npos) raiseInvalidArgument("embedded null byte in a database name", "db");
}

}  // namespace tavrolin::python
