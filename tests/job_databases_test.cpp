// Database names as the command shows them: server addresses without their
// passwords, file names as given; the schema files that messages name.
#include <gtest/gtest.h>

#include <utility>

#include "job/Databases.h"
#include "support/Command.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"

namespace tavrolin::job {
namespace {

TEST(DatabaseNames, ServerAddressesAreShownWithoutPasswords) {
    struct Case {
        const char* name;
        bool server;
        const char* shown;
    };
    const Case cases[] = {
        {"project.db", false, "project.db"},
        {"/data/p:w@x.db", false, "/data/p:w@x.db"},
        {"postgres", false, "postgres"},
        {"postgresql://localhost/plant", true, "postgresql://localhost/plant"},
        {"postgresql://ann@localhost/plant", true, "postgresql://ann@localhost/plant"},
        {"postgresql://ann:s3cret@localhost:5433/plant", true, "postgresql://ann@localhost:5433/plant"},
        {"postgres://ann:s3cret@db.example/plant?sslmode=require", true, "postgres://ann@db.example/plant?sslmode=require"},
        {"postgresql://localhost/plant?password=s3cret", true, "postgresql://localhost/plant"},
        {"postgresql://localhost/plant?user=ann&password=s3cret&sslmode=disable", true,
         "postgresql://localhost/plant?user=ann&sslmode=disable"},
        {"postgresql://ann:p%40ss@[::1]/plant", true, "postgresql://ann@[::1]/plant"},
        {"postgresql://ann:a@b@host/plant", true, "postgresql://ann@host/plant"},
        // The scheme in any letter case; a user info that libpq ends at its
        // first '@' before any '/', past a '?' or '#'.
        {"POSTGRESQL://ann:s3cret@localhost/plant", true, "POSTGRESQL://ann@localhost/plant"},
        {"Postgres://ann:s3cret@localhost/plant", true, "Postgres://ann@localhost/plant"},
        {"postgresql://ann:s3?cret@localhost/plant", true, "postgresql://ann@localhost/plant"},
        {"postgresql://ann:s3#cret@localhost/plant", true, "postgresql://ann@localhost/plant"},
        {"postgresql://localhost/plant?PassWord=s3cret", true, "postgresql://localhost/plant"},
        // A password with an unescaped '/', which ends the host part for libpq.
        {"postgresql://tav:5432/Secr3t@localhost/p1", true, "postgresql://tav@localhost/p1"},
        {"postgresql://tav:Se/cr3t@localhost/p1?sslmode=disable", true, "postgresql://tav@localhost/p1?sslmode=disable"},
        {"postgresql://localhost:5432/plant", true, "postgresql://localhost:5432/plant"},
        {"postgresql://ann:pw@localhost/pl@nt", true, "postgresql://ann@localhost/pl@nt"},
        {"postgresql:/localhost/plant", false, "postgresql:/localhost/plant"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isServerName(c.name), c.server) << c.name;
        EXPECT_EQ(displayName(c.name), c.shown) << c.name;
    }
}

TEST(DatabaseNames, EachNameHasTheOneEngineThatClaimsIt) {
    using S = DaoEngine::Storage;
    using C = DaoEngine::Copies;
    using L = DaoEngine::Locks;
    const struct {
        const char* name;
        std::string engine;
        S storage;
        C copies;
        L locks;
    } cases[] = {
        {"project.db", "SQLite", S::File, C::ToNewFile, L::File},
        {"", "SQLite", S::File, C::ToNewFile, L::File},
        {"postgres", "SQLite", S::File, C::ToNewFile, L::File},
        {"postgresql:/localhost/plant", "SQLite", S::File, C::ToNewFile, L::File},
        {"./postgresql://plant", "SQLite", S::File, C::ToNewFile, L::File},
        {"postgresql://localhost/plant", "PostgreSQL", S::Server, C::WithinServer, L::Server},
        {"POSTGRES://ann:s3cret@localhost/plant", "PostgreSQL", S::Server, C::WithinServer, L::Server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DaoEngine& engine = CDaoDatabase::EngineOf(c.name);
        EXPECT_EQ(engine.name, c.engine);
        EXPECT_EQ(engine.storage, c.storage);
        EXPECT_EQ(engine.copies, c.copies);
        EXPECT_EQ(engine.locks, c.locks);
        EXPECT_EQ(&engineOf(c.name), &engine);
        EXPECT_EQ(CDaoDatabase::IsServerName(c.name), c.storage == S::Server);
    }
}

TEST(DatabaseNames, EngineTextQuotingAnAddressLosesThePasswordToo) {
    const std::string name = "postgresql://ann:s3cret@localhost/plant";
    const std::string text = hidePasswords("could not connect to " + name + " (twice: " + name + ")", name);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("postgresql://ann@localhost/plant"), std::string::npos) << text;
}

TEST(DatabaseNames, APasswordWithASlashIsNeverSentToTheServerNorShown) {
    for (const char* name : {"postgresql://tav:5432/Secr3t@localhost/p1", "postgresql://tav:Se/cr3t@localhost/p1"}) {
        const CDaoErrorInfo error = test::thrownError([&] {
            CDaoDatabase db;
            db.Open(name);
        });
        const std::string text = error.m_strDescription.toUtf8();
        EXPECT_EQ(text.find("cr3t"), std::string::npos) << text;
        EXPECT_NE(text.find("%2F"), std::string::npos) << text;
        EXPECT_EQ(hidePasswords(text + " " + name, name).find("cr3t"), std::string::npos);
    }
}

TEST(DatabaseNames, APasswordQuotedInAnyFormIsHidden) {
    // What libpq quotes of a URI it cannot read: the password as written.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"postgresql://u:Pw%sX@host/db", "invalid percent-encoded token: \"Pw%sX\""},
        {"postgresql://u:Pw%00X@host/db", "forbidden value %00 in percent-encoded value: \"Pw%00X\""},
        {"postgresql://host/db?user=u&password=Pw%ZZ", "invalid percent-encoded token: \"Pw%ZZ\""},
        {"postgresql://host/db?pass%77ord=Pw%41Y", "saw PwAY and Pw%41Y"},
        {"POSTGRESQL://u:Pw@b@host/db", "user \"u\" with \"Pw@b\" or \"Pw\""},
    };
    for (const auto& c : cases) {
        const std::string text = hidePasswords(c.text, c.name);
        EXPECT_EQ(text.find("Pw"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("***"), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(hidePasswords("no such file: x.db", "x.db"), "no such file: x.db");
}

TEST(DatabaseNames, FileChecksApplyToFilesOnly) {
    EXPECT_EQ(checkDatabaseFile("postgresql://localhost/none", true), "");
    EXPECT_EQ(checkDatabaseFile("POSTGRESQL://u:pw@localhost/none", true), "");
    EXPECT_EQ(checkBackupFile("postgresql://localhost/none"), "");
    EXPECT_NE(checkDatabaseFile("/nonexistent/p.db", false).find("no such file"), std::string::npos);
    EXPECT_NE(checkBackupFile("/nonexistent/folder/b.db").find("does not exist"), std::string::npos);
}

// Run from the build, the job library finds the build tree's copy of the
// schema files; installed, the prefix's (tests/install_test.sh).
TEST(SchemaFiles, AreNamedWhereTheyLieAndHoldTheSchema) {
    const std::pair<const char*, const char*> cases[] = {
        {"project.db", "/schema/project.sql"},
        {"postgresql://localhost/plant", "/schema/project.postgres.sql"},
    };
    for (const auto& [name, source] : cases) {
        const std::string file = schemaFileFor(name);
        SCOPED_TRACE(file);
        EXPECT_EQ(file.front(), '/');
        EXPECT_NE(file.find("/share/tavrolin/"), std::string::npos);
        EXPECT_EQ(test::readFile(file), test::readFile(std::string(TAVROLIN_SOURCE_DIR) + source));
        EXPECT_FALSE(test::readFile(file).empty());
    }
}

}  // namespace
}  // namespace tavrolin::job
