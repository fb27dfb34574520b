// The engines the job writes SQL for, one row each.
#include "job/EngineSql.h"

#include <array>
#include <cstring>

#include "job/Databases.h"
#include "job/ProjectSchema.h"

namespace tavrolin::job {

namespace {

// clang-format off
const std::array<EngineSql, 2> ENGINES = {{
    // Any name is kept whole; names of columns fold case; INTEGER is 64
    // bits, text keeps NUL, and a NaN is stored as NULL.
    {"SQLite",     Dialect::SQLite,     "project.sql",          PROJECT_SCHEMA_SQL,          0,  true,  64, true,  false},
    // Names are cut at 63 bytes (NAMEDATALEN - 1) and keep their letter
    // case; the schema's integer is 32 bits, text holds no NUL.
    {"PostgreSQL", Dialect::PostgreSQL, "project.postgres.sql", PROJECT_SCHEMA_POSTGRES_SQL, 63, false, 32, false, true},
}};
// clang-format on

}  // namespace

const EngineSql* engineSqlOf(const DaoEngine& engine) {
    for (const EngineSql& sql : ENGINES)
        if (std::strcmp(sql.engine, engine.name) == 0) return &sql;
    return nullptr;
}

const EngineSql* engineSqlFor(const std::string& name) { return engineSqlOf(engineOf(name)); }

std::string withoutSql(const std::string& what, const std::string& shown, const DaoEngine& engine) {
    std::string engines;
    for (std::size_t i = 0; i < ENGINES.size(); ++i)
        engines += (i == 0 ? "" : i + 1 == ENGINES.size() ? " and " : ", ") + std::string(ENGINES[i].engine);
    return what + " " + engines + " projects; " + shown + " is a " + engine.name + " database";
}

std::string newProjectSchema(const EngineSql& sql) {
    std::string schema = sql.schema;
    for (std::size_t at; (at = schema.find("IF NOT EXISTS ")) != std::string::npos;) schema.erase(at, 14);
    return schema;
}

}  // namespace tavrolin::job
