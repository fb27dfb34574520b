// A COMMIT whose answer is lost with its connection, the server having
// carried it out: the run asks the server what became of it, and its error
// and its count say what the table holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dao/Engine.h"
#include "records/UOMDefaultsSet.h"
#include "support/PgCutProxy.h"
#include "support/PgProject.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::test {
namespace {

constexpr std::uint32_t KEY = 5;
constexpr std::int32_t SET = 1;
constexpr int GROUP = static_cast<int>(dao::WRITE_GROUP_SIZE);

// `rows` lengths in feet (FieldID i holds i ft) to be converted to metres.
ProjectTables feet(int rows) {
    ProjectTables t{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                    .uomSets = {{.UOMSetID = SET, .UOMType = "Length", .Unit = "m"}}};
    for (int i = 1; i <= rows; ++i)
        t.fieldData.push_back({.FieldID = i, .FieldTypeID = 1, .DoubleValue = double(i), .UOM = "ft"});
    return t;
}

std::string updates(long long n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

struct Outcome {
    std::string text;        // the run's error
    long long rewritten = 0;  // the rows the run was told it rewrote
    long long committed = 0;  // CommittedWriteCount
    int inMetres = 0;         // what the table holds converted
};

// Converts the project through `proxy`, which cuts the first COMMIT sent
// once `armAt` rows were rewritten.
Outcome convertCutting(const PgProject& project, PgCutProxy& proxy, long long armAt, bool refuseAfter, int rows) {
    Outcome out;
    setRunObserver([&](const RowReport& r) {
        if (r.outcome == RowOutcome::Rewritten && ++out.rewritten == armAt) proxy.cutNextCommit(refuseAfter);
    });
    releaseUOMSetCache();
    {
        CHostApp host;
        CDaoDatabase database;
        try {
            database.Open(proxy.through(project.uri()));
            host.m_pCurrentDatabase = &database;
            host.addProjectDatabase(KEY, &database);
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
            database.Close();
        } catch (const CDaoException& error) {
            out.text = error.m_pErrorInfo->m_strDescription.toUtf8();
        }
        out.committed = static_cast<long long>(database.CommittedWriteCount());
    }
    setRunObserver({});
    releaseUOMSetCache();
    const auto after = project.fieldData();
    EXPECT_EQ(after.size(), static_cast<std::size_t>(rows));
    for (const FieldDataRow& row : after) {
        // Each row as it was, or whole in metres.
        if (row.UOM == "ft") {
            EXPECT_EQ(row.DoubleValue, double(*row.FieldID)) << *row.FieldID;
        } else {
            EXPECT_EQ(row.UOM, "m") << *row.FieldID;
            EXPECT_NEAR(*row.DoubleValue, *row.FieldID * 0.3048, 1e-9 * *row.FieldID) << *row.FieldID;
            ++out.inMetres;
        }
    }
    return out;
}

// The updates the error says the server rolled back ("with it the N
// updates"), or 0.
long long rolledBackIn(const std::string& text) {
    const std::size_t with = text.find("with it the ");
    return with == std::string::npos ? 0 : std::stoll(text.substr(with + 12));
}

TEST(PgLostCommit, ACommitTheServerCarriedOutIsCountedAndToldAsCommitted) {
    // Armed once the first group's last row was rewritten: the group's
    // first COMMIT (its last session's, or the writer's
    // when it is the only one) is carried out and its answer lost; the
    // group's other sessions are rolled back.
    constexpr int rows = GROUP + 3000;
    PgProject project(feet(rows), false);
    PgCutProxy proxy(project.cluster());
    const Outcome out = convertCutting(project, proxy, GROUP, false, rows);
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_NE(out.text.find("commit the grouped updates"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("the connection is lost"), std::string::npos) << out.text;
    ASSERT_GT(out.inMetres, 0) << out.text;
    EXPECT_EQ(out.committed, out.inMetres) << out.text;
    EXPECT_NE(out.text.find("the server committed the " + updates(out.inMetres) +
                            " of the session whose COMMIT was on its way before the connection was lost"),
              std::string::npos)
        << out.text;
    EXPECT_EQ(rolledBackIn(out.text), out.rewritten - out.inMetres) << out.text;
}

TEST(PgLostCommit, ACommitWhoseFateTheServerCannotBeAskedIsToldAsNotKnownAndNotCounted) {
    // As above, and the server cannot be reached after the cut.
    constexpr int rows = GROUP + 3000;
    PgProject project(feet(rows), false);
    PgCutProxy proxy(project.cluster());
    const Outcome out = convertCutting(project, proxy, GROUP, true, rows);
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_NE(out.text.find("the connection is lost"), std::string::npos) << out.text;
    ASSERT_GT(out.inMetres, 0) << out.text;
    EXPECT_EQ(out.committed, 0) << out.text;
    EXPECT_NE(out.text.find("whether the server committed the " + updates(out.inMetres) +
                            " of the session whose COMMIT was on its way is not known (the server could not be "
                            "asked), and they are not counted as committed"),
              std::string::npos)
        << out.text;
    EXPECT_EQ(rolledBackIn(out.text), out.rewritten - out.inMetres) << out.text;
}

TEST(PgLostCommit, AGroupWrittenAgainWhoseCommitsAnswerIsLostIsCountedAsTheServerTells) {
    // The server refuses row 1500: the group is rolled back and its earlier
    // rows written again, and the answer to that COMMIT is lost; the server
    // is asked, or cannot be.
    const struct {
        bool refuseAfter;
        const char* said;
        long long committed;
    } cases[] = {
        {false, "the 1499 updates since the last commit were written again and committed", 1499},
        {true, "are lost, as committing them again failed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuseAfter ? "the server unreachable after the cut" : "the server asked");
        constexpr int rows = 3000;
        PgProject project(feet(rows), false);
        project.psql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "RAISE EXCEPTION 'field % is locked', OLD.\"FieldID\"; END $$; "
                     "CREATE TRIGGER refuse BEFORE UPDATE ON \"TblFieldData\" FOR EACH ROW "
                     "WHEN (OLD.\"FieldID\" = 1500) EXECUTE FUNCTION refuse()");
        PgCutProxy proxy(project.cluster());
        const Outcome out = convertCutting(project, proxy, 1, c.refuseAfter, rows);
        EXPECT_EQ(proxy.cuts(), 1);
        EXPECT_NE(out.text.find("field 1500 is locked"), std::string::npos) << out.text;
        EXPECT_NE(out.text.find(c.said), std::string::npos) << out.text;
        if (c.refuseAfter) {
            EXPECT_NE(out.text.find("whether the server committed them is not known (it could not be asked)"),
                      std::string::npos)
                << out.text;
        }
        EXPECT_EQ(out.inMetres, 1499);
        EXPECT_EQ(out.committed, c.committed);
    }
}

}  // namespace
}  // namespace tavrolin::test
