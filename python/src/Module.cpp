// tavrolin._core: the compiled core of the Python module, on the same C++
// engine as the tavrolin command. The package's __init__ gives it its face.
#include "Module.h"

#include "tavrolin/Units.h"
#include "tavrolin/Version.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of the tavrolin package; use the package itself.";
    // The version of the job library the module runs with.
    m.attr("__version__") = tavrolin::version();
    // The name index is built here, by one thread, so that every later
    // lookup from any thread only reads it.
    tavrolin::findCatalogueUnit("kg");
    tavrolin::python::addConvert(m);
    tavrolin::python::addCatalogue(m);
    tavrolin::python::addUomSets(m);
    tavrolin::python::addUomSetFiles(m);
    tavrolin::python::addProjectRun(m);
    tavrolin::python::addProjectCopy(m);
    tavrolin::python::addProjectRows(m);
    tavrolin::python::addLibraryFolder(m);
}
