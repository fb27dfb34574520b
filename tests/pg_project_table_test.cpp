// The table that stands for a project on a server: named by whoever opens
// the database, it decides whether the role may write, which schema a
// backup copies and whose run lock a run takes.
#include <gtest/gtest.h>

#include <string>

#include "records/UOMDefaultsSet.h"
#include "support/MessageRecorder.h"
#include "support/PgProject.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::test {
namespace {

// A project in schema public and a second table, "Other", in schema b, which
// role rita may only read; public's tables she may update.
struct TwoSchemas {
    PgProject project{{.fieldData = {{.FieldID = 1, .UOM = "kg"}}}, false};
    TwoSchemas() {
        project.psql("CREATE SCHEMA b; CREATE TABLE b.\"Other\" (x integer); "
                     "CREATE ROLE rita LOGIN PASSWORD 'Rita-4410'; GRANT USAGE ON SCHEMA b TO rita; "
                     "GRANT SELECT, UPDATE ON ALL TABLES IN SCHEMA public TO rita; GRANT SELECT ON b.\"Other\" TO rita");
    }
    // As rita, with schema b first on the search path.
    std::string rita() const {
        return "postgresql://rita:Rita-4410@/" + project.database() + "?host=" + project.cluster().socketDir() +
               "&options=-csearch_path%3Db,public";
    }
};

TEST(PgProjectTable, TheNamedTableDecidesWhetherTheRoleMayWriteAndNeverBecomesSql) {
    TwoSchemas db;
    const struct {
        std::string table;
        bool readOnly;
        std::string reason;
    } cases[] = {
        {"", false, ""},
        {"TblFieldData", false, ""},
        {"Other", true, "the role \"rita\" may not update \"b\".\"Other\" (it lacks the UPDATE right)"},
        // No such table: nothing to refuse, and the name stays a name.
        {"TblFieldData\"'); DROP TABLE \"TblFieldData\"; --", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        CDaoDatabase connection;
        connection.Open(db.rita(), {.projectTable = c.table});
        EXPECT_EQ(connection.IsReadOnly(), c.readOnly);
        EXPECT_EQ(connection.ReadOnlyReason(), c.reason);
    }
    EXPECT_EQ(db.project.psql("SELECT count(*) FROM \"TblFieldData\""), "1\n");
}

TEST(PgProjectTable, ABackupCopiesTheSchemaThatHoldsTheNamedTable) {
    TwoSchemas db;
    const std::string owner = db.project.cluster().uri(db.project.database(), "options=-csearch_path%3Db,public");
    const struct {
        std::string table;
        std::string backup;
        std::string holds;  // a table the backup holds
        std::string lacks;  // and one it does not
    } cases[] = {
        {"TblFieldData", "of_public", "TblFieldData", "Other"},
        {"Other", "of_b", "Other", "TblFieldData"},
        // None named: the first schema of the search path.
        {"", "of_first", "Other", "TblFieldData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        CDaoDatabase connection;
        connection.Open(owner, {.projectTable = c.table});
        connection.BackupTo(c.backup);
        const std::string tables = db.project.psql("SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = '" +
                                                   c.backup + "'");
        EXPECT_NE(tables.find(c.holds), std::string::npos) << tables;
        EXPECT_EQ(tables.find(c.lacks), std::string::npos) << tables;
    }
}

TEST(PgProjectTable, RunsOnTheSameTableWaitWhileRunsOnAnotherGoAhead) {
    TwoSchemas db;
    CDaoDatabase first, other, same;
    first.Open(db.project.uri(), {.projectTable = "TblFieldData"});
    first.LockForRun();
    // Another table is another project: its run does not wait.
    other.Open(db.project.uri(), {.busyTimeoutMs = 200, .projectTable = "TblFieldLibrary"});
    other.LockForRun();
    // A run that names the same table, on a database opened without one (a
    // host's), waits for the first and is told whose lock it is.
    same.Open(db.project.uri(), {.busyTimeoutMs = 200});
    const CDaoErrorInfo refused = thrownError([&] { same.LockForRun("TblFieldData"); });
    EXPECT_EQ(refused.m_lErrorCode, DAO_ERR_BUSY);
    const std::string text = refused.m_strDescription.toUtf8();
    EXPECT_NE(text.find("Another conversion run holds the project"), std::string::npos) << text;
    EXPECT_NE(text.find("(its tables in schema \"public\", by session "), std::string::npos) << text;
    first.UnlockRun();
    same.LockForRun("TblFieldData");
    same.UnlockRun();
    other.UnlockRun();
}

TEST(PgProjectTable, AHostsRunOnADatabaseItOpenedWaitsForTheCommandsRunOfTheProject) {
    constexpr std::uint32_t key = 5;
    ProjectTables tables{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                         .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}};
    tables.fieldData.push_back({.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 3.0, .UOM = "ft"});
    PgProject project(tables, false);
    // The command's run opens the project naming its table.
    CDaoDatabase command;
    command.Open(project.uri(), {.projectTable = "TblFieldData"});
    command.LockForRun();

    MessageRecorder messages;
    releaseUOMSetCache();
    CHostApp host;
    CDaoDatabase database;
    database.Open(project.uri(), {.busyTimeoutMs = 200});
    host.m_pCurrentDatabase = &database;
    host.addProjectDatabase(key, &database);
    const CDaoErrorInfo refused = thrownError([&] {
        TavrolinEntry entry;
        entry.tavrolin(key, 1);
    });
    EXPECT_EQ(refused.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_NE(refused.m_strDescription.find(L"Another conversion run holds the project"), CString::npos)
        << refused.m_strDescription.toUtf8();
    EXPECT_EQ(project.psql("SELECT \"UOM\" FROM \"TblFieldData\""), "ft\n");
    command.UnlockRun();
    database.Close();
    releaseUOMSetCache();
}

}  // namespace
}  // namespace tavrolin::test
