// Faults on a real PostgreSQL server: a server that stops mid-run, rows
// another session changes or holds locked, a COMMIT whose answer is lost
// with its connection, and two runs at once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/dao/Engine.h"
#include "records/UOMDefaultsSet.h"
#include "support/MessageRecorder.h"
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
// The rows of a write group: the faults below come at places of a group.
constexpr int GROUP = static_cast<int>(dao::WRITE_GROUP_SIZE);

// `rows` lengths in feet (FieldID i holds i ft) to be converted to metres.
ProjectTables feet(int rows) {
    ProjectTables t{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}},
                    .uomSets = {{.UOMSetID = SET, .UOMType = "Length", .Unit = "m"}}};
    for (int i = 1; i <= rows; ++i)
        t.fieldData.push_back({.FieldID = i, .FieldTypeID = 1, .DoubleValue = double(i), .UOM = "ft"});
    return t;
}

// Converts the project at `uri` as a host would; the CDaoException that ends
// the run, if any, and in `committed` (when given) the updates the database
// counted as committed.
std::optional<CDaoErrorInfo> convert(const std::string& uri, int busyTimeoutMs = 5000,
                                     std::size_t* committed = nullptr) {
    releaseUOMSetCache();
    CHostApp host;
    std::optional<CDaoErrorInfo> failure;
    {
        CDaoDatabase database;
        try {
            database.Open(uri, {.busyTimeoutMs = busyTimeoutMs});
            host.m_pCurrentDatabase = &database;
            host.addProjectDatabase(KEY, &database);
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
            database.Close();
        } catch (const CDaoException& error) {
            failure = *error.m_pErrorInfo;
        }
        if (committed) *committed = database.CommittedWriteCount();
    }
    releaseUOMSetCache();
    return failure;
}

// Each row either still in feet, as it was, or fully in metres.
void expectEachRowWholeAndCount(const PgProject& project, int rows, int& inMetres) {
    const auto after = project.fieldData();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(rows));
    inMetres = 0;
    for (const FieldDataRow& row : after) {
        const double feet = double(*row.FieldID);
        if (row.UOM == "ft") {
            EXPECT_EQ(row.DoubleValue, feet) << *row.FieldID;
        } else {
            EXPECT_EQ(row.UOM, "m") << *row.FieldID;
            EXPECT_NEAR(*row.DoubleValue, feet * 0.3048, 1e-9 * feet) << *row.FieldID;
            ++inMetres;
        }
    }
}

// Runs `action`, keeping the failure it throws, if any, in `failures`.
void noting(std::vector<CDaoErrorInfo>& failures, const std::function<void()>& action) {
    try {
        action();
    } catch (const CDaoException& error) {
        failures.push_back(*error.m_pErrorInfo);
    }
}

// Rewrites every row's unit of the open `set` into "yd" and closes it, as a
// host does that goes on past a failed Update; the failures in `failures`.
template <class Set>
void rewriteEachUnitInYards(Set& set, std::vector<CDaoErrorInfo>& failures) {
    for (; !set.IsEOF(); set.MoveNext()) {
        set.Edit();
        set.m_UOM = L"yd";
        noting(failures, [&] { set.Update(); });
    }
    noting(failures, [&] { set.Close(); });
}

TEST(PgFaults, AServerStoppedMidRunEndsItWithAClearErrorAndNoHalfWrittenRow) {
    PgCluster cluster;  // its own: this test stops it
    constexpr int rows = GROUP * 5 / 2;
    PgProject project(feet(rows), false, cluster);
    int walked = 0;
    setRunObserver([&](const RowReport&) {
        if (++walked == GROUP + 7 * GROUP / 10) cluster.stopImmediately();
    });
    const std::optional<CDaoErrorInfo> failure = convert(project.uri());
    setRunObserver({});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->m_strSource, L"PostgreSQL");
    const std::string text = failure->m_strDescription.toUtf8();
    EXPECT_NE(text.find("server"), std::string::npos) << text;
    EXPECT_NE(text.find("the connection is lost"), std::string::npos) << text;

    cluster.restart();
    int inMetres = 0;
    expectEachRowWholeAndCount(project, rows, inMetres);
    // Whole groups were committed before the stop, the rest rolled back.
    EXPECT_GE(inMetres, GROUP);
    EXPECT_LT(inMetres, GROUP + 7 * GROUP / 10);
    EXPECT_EQ(inMetres % GROUP, 0);

    // A second run finishes the job: every row ends in metres (those in
    // metres already go through internal units again and stay put).
    EXPECT_FALSE(convert(project.uri()));
    for (const FieldDataRow& row : project.fieldData()) {
        EXPECT_EQ(row.UOM, "m");
        EXPECT_NEAR(*row.DoubleValue, *row.FieldID * 0.3048, 1e-9 * *row.FieldID);
    }
}

TEST(PgFaults, ADroppedConnectionEndsTheRunAndASecondRunFinishesTheJob) {
    constexpr int rows = GROUP * 5 / 2;
    PgProject project(feet(rows), false);
    int walked = 0;
    setRunObserver([&](const RowReport&) {
        // An administrator ends every session of the run.
        if (++walked == GROUP + 7 * GROUP / 10)
            project.psql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                         "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    });
    const std::optional<CDaoErrorInfo> failure = convert(project.uri());
    setRunObserver({});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->m_strSource, L"PostgreSQL");
    int inMetres = 0;
    expectEachRowWholeAndCount(project, rows, inMetres);
    EXPECT_EQ(inMetres, GROUP);
    EXPECT_FALSE(convert(project.uri()));
    expectEachRowWholeAndCount(project, rows, inMetres);
    EXPECT_EQ(inMetres, rows);
}

TEST(PgFaults, ALostConnectionCountsInItsMessageEveryUpdateTheRunMadeAndTheTableLacks) {
    // The sessions end at many moments of a group: with a batch half full,
    // full, just sent, and a statement on its way.
    constexpr int rows = GROUP * 5 / 2;
    for (const int at : {GROUP + 500, GROUP + 2000, GROUP + 6999, GROUP + 7000, GROUP + 7001, 2 * GROUP - 1}) {
        SCOPED_TRACE("sessions ended after row " + std::to_string(at));
        PgProject project(feet(rows), false);
        long long rewritten = 0;
        setRunObserver([&](const RowReport& r) {
            if (r.outcome == RowOutcome::Rewritten) ++rewritten;
            if (rewritten == at)
                project.psql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                             "WHERE datname = current_database() AND pid <> pg_backend_pid()");
        });
        releaseUOMSetCache();
        CHostApp host;
        CDaoDatabase database;
        database.Open(project.uri());
        host.m_pCurrentDatabase = &database;
        host.addProjectDatabase(KEY, &database);
        std::string text;
        try {
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
            database.Close();
        } catch (const CDaoException& error) {
            text = error.m_pErrorInfo->m_strDescription.toUtf8();
        }
        setRunObserver({});
        releaseUOMSetCache();
        // Which session hears first that the server ended them all is the
        // server's affair: the writing one tells what it loses; a reading one
        // ends the walk with the server's own words and claims no count.
        const bool writerHeard = text.find("the connection is lost") != std::string::npos;
        ASSERT_TRUE(writerHeard || text.find("57P01") != std::string::npos) << text;
        int inMetres = 0;
        expectEachRowWholeAndCount(project, rows, inMetres);
        EXPECT_EQ(static_cast<long long>(database.CommittedWriteCount()), inMetres);
        if (!writerHeard) continue;
        // What the run was told it rewrote, less what the table holds, is
        // what the message says was lost: the rows in flight too.
        long long lost = 0;
        if (const std::size_t with = text.find("with it the "); with != std::string::npos)
            lost = std::stoll(text.substr(with + 12));
        EXPECT_EQ(lost, rewritten - inMetres) << text;
    }
}

// A trigger that refuses the update of FieldID 1500, in the server's words
// "field 1500 is locked".
void refuseRow1500(const PgProject& project) {
    project.psql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "RAISE EXCEPTION 'field % is locked', OLD.\"FieldID\"; END $$; "
                 "CREATE TRIGGER refuse BEFORE UPDATE ON \"TblFieldData\" FOR EACH ROW "
                 "WHEN (OLD.\"FieldID\" = 1500) EXECUTE FUNCTION refuse()");
}

TEST(PgFaults, AnUpdateTheServerRefusesEndsTheRunAndKeepsEveryEarlierRow) {
    // The server refuses row 1500 of 3000: PostgreSQL rolls back the whole
    // transaction, so the group's earlier rows, and those sent with the
    // refused one before it, are written again and committed.
    constexpr int rows = 3000;
    PgProject project(feet(rows), false);
    refuseRow1500(project);
    const std::optional<CDaoErrorInfo> failure = convert(project.uri());
    ASSERT_TRUE(failure);
    const std::string text = failure->m_strDescription.toUtf8();
    EXPECT_NE(text.find("field 1500 is locked"), std::string::npos) << text;
    EXPECT_NE(text.find("P0001"), std::string::npos) << text;
    EXPECT_NE(text.find("were written again"), std::string::npos) << text;
    for (const FieldDataRow& row : project.fieldData()) {
        if (*row.FieldID < 1500) {
            EXPECT_EQ(row.UOM, "m") << *row.FieldID;
        } else {
            EXPECT_EQ(row.UOM, "ft") << *row.FieldID;
            EXPECT_EQ(row.DoubleValue, double(*row.FieldID));
        }
    }
}

TEST(PgFaults, ACommitTheServerRefusesIsWrittenAgainAndLosesNoRowTheRunWasToldItRewrote) {
    // A deferred check refuses the first group's COMMIT once. While that
    // COMMIT was on its way the run went on batching the next group's rows:
    // the group is written again and committed, and those rows are kept and
    // committed when the database closes.
    constexpr int rows = GROUP * 5 / 2;
    PgProject project(feet(rows), false);
    project.psql("CREATE SEQUENCE refusals; "
                 "CREATE FUNCTION refuse_once() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF nextval('refusals') = 1 THEN RAISE EXCEPTION 'the first commit is refused'; END IF; "
                 "RETURN NULL; END $$; "
                 "CREATE CONSTRAINT TRIGGER refuse_once AFTER UPDATE ON \"TblFieldData\" "
                 "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (OLD.\"FieldID\" = 5000) "
                 "EXECUTE FUNCTION refuse_once()");
    long long rewritten = 0;
    setRunObserver([&](const RowReport& r) {
        if (r.outcome == RowOutcome::Rewritten) ++rewritten;
    });
    releaseUOMSetCache();
    std::string text;
    std::size_t committed = 0;
    {
        CHostApp host;
        CDaoDatabase database;
        database.Open(project.uri());
        host.m_pCurrentDatabase = &database;
        host.addProjectDatabase(KEY, &database);
        try {
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
        } catch (const CDaoException& error) {
            text = error.m_pErrorInfo->m_strDescription.toUtf8();
        }
        database.Close();
        committed = database.CommittedWriteCount();
    }
    setRunObserver({});
    releaseUOMSetCache();
    EXPECT_NE(text.find("the first commit is refused"), std::string::npos) << text;
    EXPECT_NE(text.find("were written again"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
    int inMetres = 0;
    expectEachRowWholeAndCount(project, rows, inMetres);
    EXPECT_GE(inMetres, GROUP);
    EXPECT_LT(inMetres, rows);
    EXPECT_EQ(inMetres, rewritten);
    EXPECT_EQ(static_cast<long long>(committed), inMetres);
}

TEST(PgFaults, ARowAnotherSessionChangedAfterTheReadIsNeverOverwritten) {
    const struct {
        int rows;
        int changed;
    } cases[] = {{5, 3}, {3000, 500}, {GROUP * 5 / 2, GROUP - 1}};  // the last: in the statements a full group's close sends
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        PgProject project(feet(c.rows), false);
        CDaoDatabase database;
        database.Open(project.uri());
        FieldDataTestSet set(&database);
        set.Open();
        // The set has read the rows; another session now rewrites one.
        project.psql("UPDATE \"TblFieldData\" SET \"DoubleValue\" = 99, \"UOM\" = 'in' WHERE \"FieldID\" = " +
                     std::to_string(c.changed));
        // The conflict is told by a later update or by the commit that sends
        // the batch holding it; a host that goes on loses no other row.
        std::vector<CDaoErrorInfo> conflicts;
        rewriteEachUnitInYards(set, conflicts);
        noting(conflicts, [&] { database.Close(); });
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0].m_lErrorCode, DAO_ERR_WRITE_CONFLICT);
        EXPECT_NE(conflicts[0].m_strDescription.find(L"another session changed"), CString::npos)
            << conflicts[0].m_strDescription.toUtf8();
        EXPECT_NE(conflicts[0].m_strDescription.find(L"of [TblFieldData]"), CString::npos);
        for (const FieldDataRow& row : project.fieldData()) {
            if (*row.FieldID == c.changed) {
                EXPECT_EQ(row.UOM, "in");
                EXPECT_EQ(row.DoubleValue, 99.0);
            } else {
                EXPECT_EQ(row.UOM, "yd") << *row.FieldID;
            }
        }
    }
}

TEST(PgFaults, ARowAnotherSessionCommitsWhileABatchWaitsForItIsNeverOverwritten) {
    // A few rows are each found by themselves; rows that fill their pages
    // are found by one scan of those pages. Either way, a row whose new
    // version another session commits while the batch waits for its lock is
    // left as that session wrote it.
    const struct {
        int rows;
        int changed;
    } cases[] = {{5, 3}, {3000, 500}, {GROUP * 5 / 2, GROUP - 1}};  // the last: in the statements a full group's close sends
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        PgProject project(feet(c.rows), false);
        CDaoDatabase database;
        database.Open(project.uri(), {.busyTimeoutMs = 120000});
        FieldDataTestSet set(&database);
        set.Open();
        // After the set's read, another session rewrites the row and holds
        // its transaction open ...
        CDaoDatabase other;
        other.Open(project.uri());
        other.Execute("BEGIN; UPDATE \"TblFieldData\" SET \"DoubleValue\" = 99, \"UOM\" = 'in' WHERE \"FieldID\" = " +
                      std::to_string(c.changed));
        // ... until the batch that holds the row waits for it, as the
        // server's lock table shows; then it commits.
        std::thread committer([&] {
            while (project.psql("SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype = 'transactionid'") !=
                   "1\n") {
            }
            other.Execute("COMMIT");
        });
        std::vector<CDaoErrorInfo> conflicts;
        rewriteEachUnitInYards(set, conflicts);
        committer.join();
        other.Close();
        noting(conflicts, [&] { database.Close(); });
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0].m_lErrorCode, DAO_ERR_WRITE_CONFLICT) << conflicts[0].m_strDescription.toUtf8();
        EXPECT_EQ(database.CommittedWriteCount(), static_cast<std::size_t>(c.rows - 1));
        for (const FieldDataRow& row : project.fieldData()) {
            if (*row.FieldID == c.changed) {
                EXPECT_EQ(row.UOM, "in");
                EXPECT_EQ(row.DoubleValue, 99.0);
            } else {
                EXPECT_EQ(row.UOM, "yd") << *row.FieldID;
            }
        }
    }
}

TEST(PgFaults, ARowLockedPastLockTimeoutEndsTheRunAndSaysSo) {
    PgProject project(feet(3), false);
    // Another session holds row 2 locked in a transaction it keeps open.
    CDaoDatabase other;
    other.Open(project.uri());
    other.Execute("BEGIN; SELECT 1 FROM \"TblFieldData\" WHERE \"FieldID\" = 2 FOR UPDATE;");
    const std::optional<CDaoErrorInfo> failure = convert(project.uri(), 300);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->m_lErrorCode, DAO_ERR_BUSY);
    const std::string text = failure->m_strDescription.toUtf8();
    EXPECT_NE(text.find("lock_timeout"), std::string::npos) << text;
    EXPECT_NE(text.find("55P03"), std::string::npos) << text;
    other.Close();
    // Nothing was half written, and the next run goes through.
    int inMetres = 0;
    expectEachRowWholeAndCount(project, 3, inMetres);
    EXPECT_FALSE(convert(project.uri()));
    expectEachRowWholeAndCount(project, 3, inMetres);
    EXPECT_EQ(inMetres, 3);
}

// Another session holds a row near the end of the first group locked (the
// 2000th of its statement): the statement that holds it waits past
// lock_timeout while the other sessions' statements of the group are
// answered. The group is written again up to that row, and
// neither the other sessions' shares nor the next group's rows, batched
// meanwhile, are written; the count is what the table holds.
TEST(PgFaults, ARowLockedInTheMiddleOfAGroupEndsTheRunThereAndNoRowAfterItIsWritten) {
    constexpr int rows = GROUP + 6000;
    constexpr int locked = GROUP - 3000;
    static_assert(locked % 3000 == 2000, "the row is the 2000th of a statement of 3,000 rows");
    PgProject project(feet(rows), false);
    CDaoDatabase other;
    other.Open(project.uri());
    other.Execute("BEGIN; SELECT 1 FROM \"TblFieldData\" WHERE \"FieldID\" = " + std::to_string(locked) +
                  " FOR UPDATE;");
    long long rewritten = 0;
    setRunObserver([&](const RowReport& r) {
        if (r.outcome == RowOutcome::Rewritten) ++rewritten;
    });
    std::size_t committed = 0;
    const std::optional<CDaoErrorInfo> failure = convert(project.uri(), 300, &committed);
    setRunObserver({});
    other.Close();
    ASSERT_TRUE(failure);
    const std::string text = failure->m_strDescription.toUtf8();
    EXPECT_NE(text.find("55P03"), std::string::npos) << text;
    EXPECT_NE(text.find("the 1999 updates sent with the failing one before it, and committed"), std::string::npos)
        << text;
    EXPECT_NE(text.find("the " + std::to_string(rewritten - (locked - 1)) + " updates from the failing one on are lost"),
              std::string::npos)
        << text;
    int inMetres = 0;
    expectEachRowWholeAndCount(project, rows, inMetres);
    EXPECT_EQ(inMetres, locked - 1);
    EXPECT_EQ(committed, static_cast<std::size_t>(locked - 1));
    for (const FieldDataRow& row : project.fieldData())
        EXPECT_EQ(row.UOM == "m", *row.FieldID < locked) << *row.FieldID;
}

TEST(PgFaults, TwoRunsAtOnceSerialiseOnTheRunLockOrTheSecondRefusesClearly) {
    PgProject project(feet(3), false);
    CDaoDatabase first, second;
    first.Open(project.uri());
    second.Open(project.uri(), {.busyTimeoutMs = 200});
    first.LockForRun();
    const CDaoErrorInfo refused = thrownError([&] { second.LockForRun(); });
    EXPECT_EQ(refused.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_NE(refused.m_strDescription.find(L"Another conversion run holds the project"), CString::npos)
        << refused.m_strDescription.toUtf8();
    // The lock is the run's own: the tables stay free for other sessions.
    project.psql("UPDATE \"TblFieldData\" SET \"GroupID\" = 1");
    first.UnlockRun();
    second.LockForRun();
    second.UnlockRun();
}

// A COMMIT whose answer is lost with its connection, the server having
// carried it out: the run asks the server what became of it, and its error
// and its count say what the table holds.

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
    std::size_t committed = 0;
    const std::optional<CDaoErrorInfo> failure = convert(proxy.through(project.uri()), 5000, &committed);
    setRunObserver({});
    if (failure) out.text = failure->m_strDescription.toUtf8();
    out.committed = static_cast<long long>(committed);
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

TEST(PgLostCommit, ACommitWhoseAnswerIsLostIsCountedAsTheServerTellsOrToldAsNotKnown) {
    // Armed once the first group's last row was rewritten: the group's
    // first COMMIT (its last session's, or the writer's when it is the only
    // one) is carried out and its answer lost; the group's other sessions
    // are rolled back. Then the server is asked, or cannot be reached.
    const struct {
        bool refuseAfter;
        bool counted;
        std::string said;  // after "the N updates"
    } cases[] = {
        {false, true, " of the session whose COMMIT was on its way before the connection was lost"},
        {true, false,
         " of the session whose COMMIT was on its way is not known (the server could not be asked), and they are "
         "not counted as committed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuseAfter ? "the server cannot be reached" : "the server is asked");
        constexpr int rows = GROUP + 3000;
        PgProject project(feet(rows), false);
        PgCutProxy proxy(project.cluster());
        const Outcome out = convertCutting(project, proxy, GROUP, c.refuseAfter, rows);
        EXPECT_EQ(proxy.cuts(), 1);
        EXPECT_NE(out.text.find("commit the grouped updates"), std::string::npos) << out.text;
        EXPECT_NE(out.text.find("the connection is lost"), std::string::npos) << out.text;
        ASSERT_GT(out.inMetres, 0) << out.text;
        EXPECT_EQ(out.committed, c.counted ? out.inMetres : 0) << out.text;
        EXPECT_NE(out.text.find((c.counted ? "the server committed the " : "whether the server committed the ") +
                                updates(out.inMetres) + c.said),
                  std::string::npos)
            << out.text;
        EXPECT_EQ(rolledBackIn(out.text), out.rewritten - out.inMetres) << out.text;
    }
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
        refuseRow1500(project);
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
