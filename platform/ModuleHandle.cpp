// Finding a loaded shared object of the process by its file name.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "tavrolin/ModuleState.h"
#include "tavrolin/String.h"

namespace tavrolin {

namespace {
struct Search {
    std::string wanted;
    std::string path;
};

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || *name == '\0') return 0;
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    if (search->wanted == base) {
        search->path = name;
        return 1;
    }
    return 0;
}
}  // namespace

HMODULE GetModuleHandleW(const wchar_t* fileName) {
    if (fileName == nullptr || *fileName == L'\0') return nullptr;
    Search search{CString(fileName).toUtf8(), {}};
    if (dl_iterate_phdr(visit, &search) == 0) return nullptr;
    // RTLD_NOLOAD only hands out the handle of an object already loaded; the
    // reference it takes is given back at once, as GetModuleHandle adds none.
    void* handle = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle;
}

}  // namespace tavrolin
