// tavrolin._core: the compiled core of the Python module, on the same C++
// engine as the tavrolin command. The package's __init__ gives it its face.
#include "Module.h"

#include "units/UnitCatalogue.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of the tavrolin package; use the package itself.";
    m.attr("__version__") = TAVROLIN_VERSION;
    // The name index is built here, by one thread, so that every later
    // lookup from any thread only reads it.
    tavrolin::findUnitIndex(tavrolin::CString(L"kg"));
    tavrolin::python::addConvert(m);
    tavrolin::python::addCatalogue(m);
    tavrolin::python::addUomSets(m);
    tavrolin::python::addUomSetFiles(m);
    tavrolin::python::addProjectRun(m);
    tavrolin::python::addProjectCopy(m);
    tavrolin::python::addLibraryFolder(m);
}
