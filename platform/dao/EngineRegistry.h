// The engines the record-set layer knows, each described once, and the one
// choice of an engine for a database name.
//
// An engine registers one description (its folder's registration, listed in
// EngineRegistry.cpp): what it is (DaoEngine), which names are its, how a
// name is shown, and how it opens a database, a copy of one and a new one.
// Nothing outside the registry and the engines' own folders chooses between
// engines, so that an engine is added by its folder and one line.
#pragma once

#include <memory>
#include <string>

#include "platform/dao/Engine.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao {

struct EngineDescription {
    DaoEngine traits;
    // Whether a database name is this engine's. The engine that takes every
    // name (SQLite: any other name is a file) is listed last.
    bool (*claims)(const std::string& name);
    // The name fit to be shown, and `text` with every form of the name's
    // secrets hidden (see CDaoDatabase::DisplayName and HidePasswords).
    std::string (*displayName)(const std::string& name);
    std::string (*hidePasswords)(std::string text, const std::string& name);
    // CDaoDatabase::Open, OpenCopyOf and OpenNew of a name the engine claims.
    std::unique_ptr<Connection> (*open)(const std::string& name, const DaoOpenOptions& options);
    std::unique_ptr<Connection> (*openCopyOf)(const std::string& name, const DaoOpenOptions& options);
    std::unique_ptr<Connection> (*openNew)(const std::string& name, const DaoOpenOptions& options,
                                           const std::string& permissionsOf);
    // CDaoDatabase::SetUpOwnProcess for this engine; null when it has
    // nothing to set up.
    void (*setUpOwnProcess)();
};

// The engine of the database `name`: the first registered engine that claims
// it. Every name has one.
const EngineDescription& engineFor(const std::string& name);

// Every registered engine's setUpOwnProcess.
void setUpOwnProcess();

}  // namespace tavrolin::dao
