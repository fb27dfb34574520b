// The SQL the job writes for each engine: one row for every registered
// engine, chosen by the engine that claims the name, holding the schema file
// it names; an engine without one is refused in the user's words.
#include <gtest/gtest.h>

#include <string>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "support/Command.h"
#include "tavrolin/Database.h"

namespace tavrolin::job {
namespace {

TEST(EngineSql, IsTheOneOfTheEngineThatClaimsTheName) {
    const std::pair<const char*, const char*> cases[] = {
        {"project.db", "SQLite"},
        {"postgresql:/localhost/plant", "SQLite"},
        {"postgresql://localhost/plant", "PostgreSQL"},
        {"POSTGRES://ann:pw@localhost/plant", "PostgreSQL"},
    };
    for (const auto& [name, engine] : cases) {
        const EngineSql* sql = engineSqlFor(name);
        ASSERT_NE(sql, nullptr) << name;
        EXPECT_STREQ(sql->engine, engine) << name;
        EXPECT_STREQ(engineOf(name).name, engine) << name;
    }
}

int creates(const std::string& sql) {
    int n = 0;
    for (std::size_t at = sql.find("CREATE "); at != std::string::npos; at = sql.find("CREATE ", at + 1)) ++n;
    return n;
}

TEST(EngineSql, HoldsTheSchemaFileItNamesAndMakesANewProjectWithoutIfNotExists) {
    for (const char* name : {"project.db", "postgresql://localhost/plant"}) {
        const EngineSql& sql = *engineSqlFor(name);
        SCOPED_TRACE(sql.engine);
        const std::string file = test::readFile(std::string(TAVROLIN_SOURCE_DIR) + "/schema/" + sql.schemaFile);
        EXPECT_EQ(sql.schema, file);
        const std::string made = newProjectSchema(sql);
        EXPECT_EQ(made.find("IF NOT EXISTS"), std::string::npos);
        EXPECT_EQ(creates(made), creates(file));
        EXPECT_EQ(creates(made), 5);
    }
}

TEST(EngineSql, IsNoneForAnotherEngineWhichIsRefusedInTheUsersWords) {
    const DaoEngine other{.name = "Firebird",
                          .storage = DaoEngine::Storage::File,
                          .copies = DaoEngine::Copies::ToNewFile,
                          .locks = DaoEngine::Locks::File};
    EXPECT_EQ(engineSqlOf(other), nullptr);
    EXPECT_EQ(withoutSql("views are made for", "plant.fdb", other),
              "views are made for SQLite and PostgreSQL projects; plant.fdb is a Firebird database");
}

}  // namespace
}  // namespace tavrolin::job
