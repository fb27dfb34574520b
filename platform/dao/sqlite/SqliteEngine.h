// The SQLite engine of the record-set layer.
#pragma once

#include <memory>
#include <string>

#include "platform/dao/Engine.h"
#include "platform/dao/EngineRegistry.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::sqlite {

// The engine's registration: files, any name no other engine claims.
extern const EngineDescription DESCRIPTION;

// Opens the SQLite file at `path`: read-write, or read-only with
// options.readOnly; the file is created only with options.create. Fails here
// (CDaoException) when the file is not a database.
std::unique_ptr<Connection> open(const std::string& path, const DaoOpenOptions& options);

// A new database at `path`, written under a name of its own in the same
// folder until its load commits (see CDaoDatabase::OpenNew); DAO_ERR_EXISTS
// when something is at `path`. It takes the permissions and group of the
// file `permissionsOf` (within the umask), or of any new file.
std::unique_ptr<Connection> openNew(const std::string& path, const DaoOpenOptions& options,
                                    const std::string& permissionsOf);

// A private, writable in-memory database holding a consistent copy of the
// SQLite file at `path`, which is opened read-only and closed again.
std::unique_ptr<Connection> openCopyOf(const std::string& path, int busyTimeoutMs);
// See CDaoDatabase::SetUpOwnProcess.
void setUpOwnProcess();

}  // namespace tavrolin::dao::sqlite
