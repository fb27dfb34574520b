// The SQLite engine's registration: every name that no other engine claims
// is a file of its own, copied to a new file and locked as a whole.
#include "platform/dao/sqlite/SqliteEngine.h"

namespace tavrolin::dao::sqlite {

namespace {

bool claims(const std::string& /*name*/) { return true; }

// A file name holds no secret: it is shown, and quoted, as it is.
std::string displayName(const std::string& name) { return name; }
std::string hidePasswords(std::string text, const std::string& /*name*/) { return text; }

// Of the options a copy takes only the busy timeout: how long it waits for
// a writer's lock.
std::unique_ptr<Connection> openCopy(const std::string& path, const DaoOpenOptions& options) {
    return openCopyOf(path, options.busyTimeoutMs);
}

}  // namespace

const EngineDescription DESCRIPTION{
    .traits = {.name = "SQLite",
               .storage = DaoEngine::Storage::File,
               .copies = DaoEngine::Copies::ToNewFile,
               .locks = DaoEngine::Locks::File},
    .claims = claims,
    .displayName = displayName,
    .hidePasswords = hidePasswords,
    .open = open,
    .openCopyOf = openCopy,
    .openNew = openNew,
    .setUpOwnProcess = setUpOwnProcess,
};

}  // namespace tavrolin::dao::sqlite
