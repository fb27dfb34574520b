// The parts of the compiled core, each adding its functions to the module.
#pragma once

#include <pybind11/pybind11.h>

namespace tavrolin::python {

namespace py = pybind11;

void addConvert(py::module_& m);
void addCatalogue(py::module_& m);
void addUomSets(py::module_& m);
void addUomSetFiles(py::module_& m);
void addProjectRun(py::module_& m);
void addProjectCopy(py::module_& m);
void addProjectRows(py::module_& m);
void addLibraryFolder(py::module_& m);

}  // namespace tavrolin::python
