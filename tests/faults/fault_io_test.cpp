// tavrolin convert meeting an I/O error at the k-th read, write or sync of the
// project, for many k across a run: it ends with exit 3 and one line, the
// file is sound, and the counts it gives are what the file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"

namespace tavrolin::test {
namespace {

// Two write groups and a part of a third, so that faults meet a commit with
// rows committed before it and rows still to come.
constexpr int ROWS = 21000;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Fault {
    const char* kind;
    long long at;
    bool persist;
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

    void runWith(const Fault& fault) {
        SCOPED_TRACE(std::string(fault.kind) + " fault at call " + std::to_string(fault.at) +
                     (fault.persist ? " and every one after" : ""));
        const std::string path = dir.file("faulted.db");
        copyFile(seedPath, path);
        auto env = faultVfsEnv(path);
        env.emplace_back("TAVROLIN_FAULT_KIND", fault.kind);
        env.emplace_back("TAVROLIN_FAULT_AT", std::to_string(fault.at));
        if (fault.persist) env.emplace_back("TAVROLIN_FAULT_PERSIST", "1");
        TavrolinProcess run(args(path), env);
        const int status = run.wait();
        const std::string err = run.err();

        EXPECT_EQ(status, 3) << err;
        int errorLines = 0;
        for (const std::string& line : lines(err)) errorLines += line.rfind("tavrolin", 0) == 0;
        EXPECT_EQ(errorLines, 1) << "one line should tell the failure:\n" << err;

        ASSERT_EQ(integrityCheck(path), "ok");
        const RowTally tally = tallyRows(path, {seedPath, referencePath});
        ASSERT_EQ(tally.rows, ROWS);
        EXPECT_EQ(tally.none, 0) << "rows neither as before nor as a complete run writes them";
        const long long changed = tally.rows - tally.matching[0];

        // What the summary says was rewritten is what the file holds.
        const nlohmann::json summary = nlohmann::json::parse(run.out(), nullptr, false);
        if (summary.is_object()) {
            EXPECT_EQ(summary.value("rowsRewritten", -1LL), changed) << run.out();
            EXPECT_NE(summary.value("status", ""), "ok");
        } else {
            EXPECT_EQ(changed, 0) << "rows were rewritten, but no summary tells it: " << err;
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

TEST_F(IoFault, AFailedWriteEndsTheRunWithTrueCounts) {
    for (long long k : spread(writes, 10)) runWith({"write", k, false});
}

TEST_F(IoFault, AFailedSyncEndsTheRunWithTrueCounts) {
    for (long long k : spread(syncs, static_cast<int>(syncs))) runWith({"sync", k, false});
}

TEST_F(IoFault, AFailedReadEndsTheRunWithTrueCounts) {
    for (long long k : spread(reads, 10)) runWith({"read", k, false});
}

TEST_F(IoFault, AFullDiskEndsTheRunWithTrueCounts) {
    // Every write from the k-th on fails, rolling back included.
    for (long long k : spread(writes, 6)) runWith({"write", k, true});
}

}  // namespace
}  // namespace tavrolin::test
