// Finding a loaded shared object of the process by its file name, under any
// of the versioned names a shared library is installed with.
#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tavrolin/ModuleState.h"
#include "tavrolin/String.h"

namespace tavrolin {

namespace {

// ".N", ".N.M", ".N.M.P", ...: decimal components, none empty.
bool isVersionTail(std::string_view tail) {
    if (tail.size() < 2 || tail.front() != '.') return false;
    bool digitSeen = false;
    for (char c : tail.substr(1)) {
        if (c == '.') {
            if (!digitSeen) return false;
            digitSeen = false;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen;
}

// The length of `name` up to and including its ".so", when all that follows
// is a version tail (or nothing); npos for a name that is not a shared
// object's.
std::size_t sharedObjectStem(std::string_view name) {
    for (std::size_t at = name.find(".so"); at != std::string_view::npos; at = name.find(".so", at + 1)) {
        const std::size_t end = at + 3;
        if (end == name.size() || isVersionTail(name.substr(end))) return end;
    }
    return std::string_view::npos;
}

// `fileName` names the same library as `wanted`: equal, or `wanted` with more
// version components (libx.so and libx.so.1 both name libx.so.1.2.3).
bool namesLibrary(std::string_view fileName, std::string_view wanted) {
    if (fileName == wanted) return true;
    if (sharedObjectStem(wanted) == std::string_view::npos) return false;
    return fileName.size() > wanted.size() && fileName.substr(0, wanted.size()) == wanted &&
           isVersionTail(fileName.substr(wanted.size()));
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Search {
    std::string wanted;
    std::string path;
};

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || *name == '\0') return 0;
    const std::string_view base = lastComponent(name);
    bool found = namesLibrary(base, search->wanted);
    // Loaded through a link (libx.so, libx.so.1): the file it leads to carries
    // the full version. Only names of the same stem are worth resolving.
    const std::size_t stem = sharedObjectStem(search->wanted);
    if (!found && stem != std::string_view::npos &&
        base.substr(0, stem) == std::string_view(search->wanted).substr(0, stem)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(name, error);
        if (!error) found = namesLibrary(target.filename().native(), search->wanted);
    }
    if (!found) return 0;
    search->path = name;
    return 1;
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
