// The registered engines, in the order a name is offered to them.
#include "platform/dao/EngineRegistry.h"

#include <array>

#include "platform/dao/postgres/PostgresEngine.h"
#include "platform/dao/sqlite/SqliteEngine.h"

namespace tavrolin::dao {

namespace {

// SQLite takes every name no other engine claims, so it comes last.
const std::array<const EngineDescription*, 2> ENGINES = {&postgres::DESCRIPTION, &sqlite::DESCRIPTION};

}  // namespace

const EngineDescription& engineFor(const std::string& name) {
    for (const EngineDescription* engine : ENGINES) {
        if (engine->claims(name)) return *engine;
    }
    return *ENGINES.back();
}

void setUpOwnProcess() {
    for (const EngineDescription* engine : ENGINES) {
        if (engine->setUpOwnProcess != nullptr) engine->setUpOwnProcess();
    }
}

}  // namespace tavrolin::dao
