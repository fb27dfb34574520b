// The PostgreSQL write group's promise at a failure of a group on its way:
// a group the server refuses is written again up to the row that fails
// again, and no row after it is written.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/UOMDefaultsSet.h"
#include "support/PgProject.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::test {
namespace {

constexpr std::uint32_t KEY = 6;
constexpr std::int32_t SET = 1;

ProjectTables feet(int rows) {
    ProjectTables t{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                    .uomSets = {{.UOMSetID = SET, .UOMType = "Length", .Unit = "m"}}};
    for (int i = 1; i <= rows; ++i)
        t.fieldData.push_back({.FieldID = i, .FieldTypeID = 1, .DoubleValue = double(i), .UOM = "ft"});
    return t;
}

struct RunResult {
    std::string failure;      // the description of the failure that ended it
    long long rewritten = 0;  // rows the run was told it rewrote
    std::size_t committed = 0;
};

// Converts as a host does.
RunResult convert(const std::string& uri, int busyTimeoutMs) {
    RunResult run;
    releaseUOMSetCache();
    setRunObserver([&](const RowReport& r) {
        if (r.outcome == RowOutcome::Rewritten) ++run.rewritten;
    });
    {
        CHostApp host;
        CDaoDatabase database;
        try {
            database.Open(uri, {.busyTimeoutMs = busyTimeoutMs});
            host.m_pCurrentDatabase = &database;
            host.addProjectDatabase(KEY, &database);
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
            database.Close();
        } catch (const CDaoException& error) {
            run.failure = error.m_pErrorInfo->m_strDescription.toUtf8();
        }
        run.committed = database.CommittedWriteCount();
    }
    setRunObserver({});
    releaseUOMSetCache();
    return run;
}

// The rows in metres, each checked whole; they are the first FieldIDs.
int firstRowsInMetres(const PgProject& project) {
    int inMetres = 0;
    for (const FieldDataRow& row : project.fieldData()) {
        if (row.UOM == "ft") {
            EXPECT_EQ(row.DoubleValue, double(*row.FieldID));
            continue;
        }
        EXPECT_EQ(row.UOM, "m");
        ++inMetres;
    }
    for (const FieldDataRow& row : project.fieldData()) EXPECT_EQ(row.UOM == "m", *row.FieldID <= inMetres);
    return inMetres;
}

TEST(PgWriteGroup, AGroupTheServerRefusesIsWrittenAgainUpToTheRowThatFailsAndNoRowAfter) {
    // Another session holds row 5000 locked: the statement that holds it
    // waits past lock_timeout while the other sessions' statements of the
    // group are answered; the group is written again up to row 5000, and
    // neither the other sessions' shares nor the rows of the next group,
    // batched meanwhile, are written.
    PgProject project(feet(16000), false);
    CDaoDatabase other;
    other.Open(project.uri());
    other.Execute("BEGIN; SELECT 1 FROM \"TblFieldData\" WHERE \"FieldID\" = 5000 FOR UPDATE;");
    const RunResult run = convert(project.uri(), 300);
    other.Close();
    EXPECT_NE(run.failure.find("55P03"), std::string::npos) << run.failure;
    // Every row before the failing one is written again and committed, the
    // failing statement's first rows among them.
    EXPECT_NE(run.failure.find("the 1999 updates sent with the failing one before it, and committed"), std::string::npos)
        << run.failure;
    EXPECT_EQ(firstRowsInMetres(project), 4999);
    EXPECT_EQ(run.committed, 4999u);
    const std::string lost = "the " + std::to_string(run.rewritten - 4999) + " updates from the failing one on are lost";
    EXPECT_NE(run.failure.find(lost), std::string::npos) << run.failure;
}

}  // namespace
}  // namespace tavrolin::test
