// tavrolin.convert_project: a conversion run on a project file, as the
// convert command does it.
#include <pybind11/pybind11.h>

#include "Module.h"

namespace tavrolin::python {

void addProjectRun(py::module_&) {}

}  // namespace tavrolin::python
