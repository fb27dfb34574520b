// Database names from Python, by os.fsencode so that no byte of a path is lost.
#include "DatabasePath.h"

namespace tavrolin::python {

namespace py = pybind11;

DatabasePath::DatabasePath(const py::handle& db) {
    py::module_ os = py::module_::import("os");
    bytes = os.attr("fsencode")(db).cast<std::string>();
    text = os.attr("fsdecode")(db).attr("encode")("utf-8", "backslashreplace").cast<std::string>();
}

}  // namespace tavrolin::python
