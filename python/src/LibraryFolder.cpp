// The folder of the job library this process loaded: where the SQLite
// extension lies beside it, installed, in a wheel or in the build tree.
#include <dlfcn.h>

#include <string>

#include "Module.h"
#include "tavrolin/Units.h"

namespace tavrolin::python {

void addLibraryFolder(py::module_& m) {
    m.def("_library_folder", [] {
        Dl_info info{};
        // Any function of the job library names its file.
        if (dladdr(reinterpret_cast<void*>(&tavrolin::quantityNames), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        const std::string file = info.dli_fname;
        const std::size_t slash = file.rfind('/');
        return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    });
}

}  // namespace tavrolin::python
