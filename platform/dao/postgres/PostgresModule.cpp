// The PostgreSQL engine's registration, and its connections opened through
// the engine's module, loaded from beside the platform library at the first
// server a process opens.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgModule.h"
#include "platform/dao/postgres/PostgresEngine.h"

// Defined where the engine is linked into the program itself; otherwise the
// module is loaded.
extern "C" const tavrolin::dao::postgres::EngineEntry* tavrolin_postgres_engine() __attribute__((weak));

namespace tavrolin::dao::postgres {

namespace {

constexpr const char* MODULE_FILE = TAVROLIN_POSTGRES_MODULE;

// The folder of the loaded platform library, with its final slash; "" when
// the platform is built into the program.
std::string platformFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&platformFolder), &info) == 0 || info.dli_fname == nullptr)
        return "";
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

struct Loaded {
    const EngineEntry* entry = nullptr;
    std::string error;  // why there is none
};

Loaded loadModule() {
    if (tavrolin_postgres_engine != nullptr) return {tavrolin_postgres_engine(), ""};
    const std::string path = platformFolder() + MODULE_FILE;
    // The module stays loaded for the life of the process: connections and
    // their cursors are its objects.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return {nullptr, why != nullptr ? why : path + ": cannot be loaded"};
    }
    using EntryFunction = const EngineEntry* (*)();
    const auto function = reinterpret_cast<EntryFunction>(::dlsym(handle, "tavrolin_postgres_engine"));
    if (function == nullptr) return {nullptr, path + " holds no PostgreSQL engine"};
    const EngineEntry* entry = function();
    if (entry == nullptr || std::strcmp(entry->version, ENGINE_ENTRY_VERSION) != 0)
        return {nullptr, path + " is of version " + (entry != nullptr ? entry->version : "?") + ", not " +
                             ENGINE_ENTRY_VERSION + " as the platform library"};
    return {entry, ""};
}

const EngineEntry& engine() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = loadModule(); });
    if (loaded.entry == nullptr)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "PostgreSQL databases cannot be opened: " + loaded.error);
    return *loaded.entry;
}

}  // namespace

std::unique_ptr<Connection> open(const std::string& name, const DaoOpenOptions& options) {
    return engine().open(name, options);
}

std::unique_ptr<Connection> openCopyOf(const std::string& name, const DaoOpenOptions& options) {
    return engine().openCopyOf(name, options);
}

namespace {

// A new database for a load is one that exists already: a server makes
// no database for a client.
std::unique_ptr<Connection> openNew(const std::string& name, const DaoOpenOptions& options,
                                    const std::string& /*permissionsOf*/) {
    return open(name, options);
}

}  // namespace

const EngineDescription DESCRIPTION{
    .traits = {.name = "PostgreSQL",
               .storage = DaoEngine::Storage::Server,
               .copies = DaoEngine::Copies::WithinServer,
               .locks = DaoEngine::Locks::Server},
    .claims = isConnectionUri,
    .displayName = displayName,
    .hidePasswords = hidePasswords,
    .open = open,
    .openCopyOf = openCopyOf,
    .openNew = openNew,
    .setUpOwnProcess = nullptr,
};

}  // namespace tavrolin::dao::postgres
