// tavrolin convert meeting an I/O error at the k-th read, write or sync of the
// project, for many k across a run: it ends with exit 3 and one line, the
// file is sound, and the counts it gives are what the file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"

namespace tavrolin::test {
namespace {

// Two write groups and a part of a third, so that faults meet a commit with
// rows committed before it and rows still to come.
constexpr int ROWS = 21000;

struct Fault {
    const char* kind;
    long long at;
    bool persist;
    const char* action = "error";
};

class IoFault : public ::testing::Test {
protected:
    void SetUp() override {
        seedPath = dir.file("seed.db");
        writeSeedProject(seedPath, ROWS);
        referencePath = dir.file("reference.db");
        copyFile(seedPath, referencePath);
        auto env = faultVfsEnv(referencePath);
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("counts"));
        TavrolinProcess run(args(referencePath), env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        std::ifstream counts(dir.file("counts"));
        counts >> reads >> writes >> syncs;
        ASSERT_GT(reads, 0);
        ASSERT_GT(writes, 0);
        ASSERT_GT(syncs, 0);
    }

    static std::vector<std::string> args(const std::string& path) {
        return {"convert", path, "--set", std::to_string(SET_REFERENCE), "--quiet", "--json"};
    }

    // k spread evenly from the first to the last call of a kind, `n` of them.
    static std::vector<long long> spread(long long total, int n) {
        std::vector<long long> ks;
        for (int i = 0; i < n; ++i) {
            const long long k = 1 + (total - 1) * i / (n - 1);
            if (ks.empty() || ks.back() != k) ks.push_back(k);
        }
        return ks;
    }

    // What each run is held to: always a sound file, every row whole, one
    // line on the failure, a status other than 0, and nothing in the way of
    // the next run; on request also exit 3 (a database error, named as one)
    // and counts that are what the file holds.
    // AT_ONE_ROW: the run stopped at one row, as a failing update ends it:
    // the rows it rewrote are all before the rows it did not, and none lies
    // past the rows it read.
    enum Checks { SOUND = 0, EXIT_3 = 1, TRUE_COUNTS = 2, AT_ONE_ROW = 4 };

    void runWith(const Fault& fault, int checks) {
        SCOPED_TRACE(std::string(fault.kind) + " fault (" + fault.action + ") at call " + std::to_string(fault.at) +
                     (fault.persist ? " and every one after" : ""));
        const std::string path = dir.file("faulted.db");
        copyFile(seedPath, path);
        auto env = faultVfsEnv(path);
        env.emplace_back("TAVROLIN_FAULT_KIND", fault.kind);
        env.emplace_back("TAVROLIN_FAULT_AT", std::to_string(fault.at));
        if (fault.persist) env.emplace_back("TAVROLIN_FAULT_PERSIST", "1");
        env.emplace_back("TAVROLIN_FAULT_ACTION", fault.action);
        TavrolinProcess run(args(path), env);
        const int status = run.wait();
        const std::string err = run.err();

        EXPECT_TRUE(status == 2 || status == 3) << "exit " << status << ": " << err;
        if (checks & EXIT_3) {
            EXPECT_EQ(status, 3) << err;
            EXPECT_EQ(err.find("not a project database"), std::string::npos) << err;
            EXPECT_EQ(err.find("not a SQLite database"), std::string::npos) << err;
        }
        int errorLines = 0;
        for (const std::string& line : lines(err)) errorLines += line.rfind("tavrolin", 0) == 0;
        EXPECT_EQ(errorLines, 1) << "one line should tell the failure:\n" << err;

        ASSERT_EQ(integrityCheck(path), "ok");
        const RowTally tally = tallyRows(path, {seedPath, referencePath});
        ASSERT_EQ(tally.rows, ROWS);
        EXPECT_EQ(tally.none, 0) << "rows neither as before nor as a complete run writes them";
        const long long changed = tally.rows - tally.matching[0];

        const nlohmann::json summary = nlohmann::json::parse(run.out(), nullptr, false);
        if (summary.is_object()) {
            EXPECT_NE(summary.value("status", ""), "ok") << run.out();
            // What the summary says was rewritten is what the file holds.
            if (checks & TRUE_COUNTS) {
                EXPECT_EQ(summary.value("rowsRewritten", -1LL), changed) << run.out();
            }
        } else {
            EXPECT_EQ(changed, 0) << "rows were rewritten, but no summary tells it: " << err;
        }

        if (checks & AT_ONE_ROW) {
            const std::vector<StoredRow> now = storedRows(path), seed = storedRows(seedPath),
                                         done = storedRows(referencePath);
            ASSERT_EQ(now.size(), seed.size());
            long long lastRewritten = -1, firstLeft = -1;
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (seed[i] == done[i]) continue;  // a row the run leaves alone
                if (now[i] == done[i]) lastRewritten = static_cast<long long>(i);
                if (now[i] == seed[i] && firstLeft < 0) firstLeft = static_cast<long long>(i);
            }
            EXPECT_TRUE(firstLeft < 0 || lastRewritten < firstLeft)
                << "row " << lastRewritten << " was rewritten after row " << firstLeft << " was not";
            if (summary.is_object()) {
                EXPECT_LT(lastRewritten, summary.value("rowsRead", -1LL)) << run.out();
            }
        }

        // Nothing is in the way of a run once the fault is gone.
        TavrolinProcess again(args(path));
        EXPECT_EQ(again.wait(), 0) << again.err();
        EXPECT_EQ(tallyRows(path, {referencePath}).matching[0], ROWS);
    }

    TempDir dir;
    std::string seedPath, referencePath;
    long long reads = 0, writes = 0, syncs = 0;
};

TEST_F(IoFault, AFailedWriteEndsTheRunWithExit3AndASoundFile) {
    for (long long k : spread(writes, 10)) runWith({"write", k, false}, EXIT_3);
}

TEST_F(IoFault, AFailedSyncEndsTheRunWithExit3AndASoundFile) {
    for (long long k : spread(syncs, static_cast<int>(syncs))) runWith({"sync", k, false}, EXIT_3);
}

TEST_F(IoFault, AFailedReadEndsTheRunAndLeavesASoundFile) {
    for (long long k : spread(reads, 10)) runWith({"read", k, false}, SOUND);
}

TEST_F(IoFault, AFullDiskEndsTheRunWithTrueCounts) {
    // Every write from the k-th on fails, rolling back included.
    for (long long k : spread(writes, 6)) runWith({"write", k, true}, EXIT_3 | TRUE_COUNTS);
}

TEST_F(IoFault, AFullDiskEndsTheRunAtOneRowWithTrueCounts) {
    // SQLite's own full-disk error from the k-th write on, at the start of a
    // group, in its middle and while the one before it is committed.
    for (long long k : spread(writes, 12)) runWith({"write", k, true, "full"}, EXIT_3 | TRUE_COUNTS | AT_ONE_ROW);
}

TEST_F(IoFault, AFailedWriteOrSyncIsCountedAsTheFileHoldsIt) {
    // Commits that fail once: SQLite rolls the group back and it is written
    // again, so the rows it held are in the file.
    for (long long k : spread(writes, 10)) runWith({"write", k, false}, TRUE_COUNTS);
    for (long long k : spread(syncs, static_cast<int>(syncs))) runWith({"sync", k, false}, TRUE_COUNTS);
}

// A disk I/O error met while the project is opened or checked is a database
// error, not a file that is not a project.
TEST_F(IoFault, AFailedReadIsToldAsADatabaseErrorWithExit3) {
    for (long long k : spread(reads, 10)) runWith({"read", k, false}, EXIT_3);
}

}  // namespace
}  // namespace tavrolin::test
