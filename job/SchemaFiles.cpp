// Where the schema files of an empty project are, for messages that point a
// user to them: beside the job library that runs, wherever its prefix was
// installed or moved to.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "job/Files.h"

namespace tavrolin::job {

namespace {

// The folder of the loaded job library, with links resolved; "" when this
// process has not loaded it.
std::string jobLibraryFolder() {
    void* handle = ::dlopen(TAVROLIN_JOB_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return "";
    std::string folder;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        char real[PATH_MAX];
        if (::realpath(map->l_name, real) != nullptr) folder = folderOf(real);
    }
    ::dlclose(handle);
    return folder;
}

// The installed data folder (share/tavrolin of the prefix), or the build
// tree's copy of it; "" when neither is there.
const std::string& schemaFolder() {
    static const std::string folder = [] {
        const std::string library = jobLibraryFolder();
        if (library.empty()) return std::string();
        for (const std::string& candidate : {library + "/" + TAVROLIN_SCHEMA_FROM_LIBDIR, library + "/share/tavrolin"}) {
            char real[PATH_MAX];
            if (pathExists(candidate + "/project.sql") && ::realpath(candidate.c_str(), real) != nullptr)
                return std::string(real);
        }
        return std::string();
    }();
    return folder;
}

}  // namespace

std::string schemaFileFor(const std::string& name) {
    const std::string& folder = schemaFolder();
    const EngineSql* sql = engineSqlFor(name);
    if (sql == nullptr)
        return "the schema files in " + (folder.empty() ? std::string("share/tavrolin of tavrolin's installation") : folder) +
               ", none of which is for " + engineOf(name).name;
    if (folder.empty()) return std::string("share/tavrolin/") + sql->schemaFile + " of tavrolin's installation";
    return folder + "/" + sql->schemaFile;
}

}  // namespace tavrolin::job
