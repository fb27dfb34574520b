// The PostgreSQL engine's module (libtavrolin-postgres.so): the one entry the
// platform looks up when a process first opens a server, so that a process
// that only ever opens SQLite files never loads libpq and the libraries
// behind it.
#pragma once

#include <memory>
#include <string>

#include "platform/dao/Engine.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::postgres {

// The platform and the module share the engine interface (Engine.h) class by
// class, so they must come from one build: the entry carries the version they
// were built as, and the platform refuses a module of another.
struct EngineEntry {
    const char* version;
    std::unique_ptr<Connection> (*open)(const std::string& name, const DaoOpenOptions& options);
    std::unique_ptr<Connection> (*openCopyOf)(const std::string& name, const DaoOpenOptions& options);
};

constexpr const char* ENGINE_ENTRY_VERSION = TAVROLIN_PLATFORM_VERSION;

// The module's own connect functions (PostgresEngine.h's open and
// openCopyOf, which the platform reaches through the entry).
std::unique_ptr<Connection> openServer(const std::string& name, const DaoOpenOptions& options);
std::unique_ptr<Connection> openServerCopy(const std::string& name, const DaoOpenOptions& options);

}  // namespace tavrolin::dao::postgres

// The module's entry, exported by name (and linked in directly where the
// engine is built into a program, as in the engine's own tests).
extern "C" const tavrolin::dao::postgres::EngineEntry* tavrolin_postgres_engine();
