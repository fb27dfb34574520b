// tavrolin copy and tavrolin restore killed with SIGKILL part way, from
// outside on what can be seen of them (the copy's file growing, its
// transaction on the server) and from inside at the k-th read or write: a
// copy leaves no destination, half made or whole, and a restore leaves the
// project as it was; the same command then succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"
#include "support/PgCluster.h"

namespace tavrolin::test {
namespace {

// Enough rows that the copy's file grows over many page writes and its rows
// go to a server in many batches.
constexpr int ROWS = 200000;

// The files in `folder` whose names begin with `prefix`, and their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> filesStartingWith(const std::string& folder,
                                                                      const std::string& prefix) {
    std::vector<std::pair<std::string, std::uintmax_t>> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        std::error_code sizeError;
        const std::uintmax_t size = std::filesystem::file_size(entry.path(), sizeError);
        out.emplace_back(entry.path().string(), sizeError ? 0 : size);
    }
    return out;
}

// The counts of reads, writes and syncs that TAVROLIN_FAULT_COUNTS left.
struct Counts {
    long long reads = 0, writes = 0, syncs = 0;
};
Counts countsIn(const std::string& file) {
    Counts c;
    std::ifstream(file) >> c.reads >> c.writes >> c.syncs;
    return c;
}

class KilledCopy : public ::testing::Test {
protected:
    void SetUp() override {
        seed = dir.file("seed.db");
        writeSeedProject(seed, ROWS);
        seedRows = storedRows(seed);
        ASSERT_EQ(seedRows.size(), static_cast<std::size_t>(ROWS));
    }

    // After a kill: the source as it was, and the same copy again finishes
    // with every row as in the source.
    void expectSourceIntactAndCopyFinishes(const std::string& destination, const std::string& checkFile) {
        EXPECT_EQ(storedRows(seed), seedRows) << "the source changed";
        TavrolinProcess again({"copy", seed, destination, "--quiet"});
        ASSERT_EQ(again.wait(), 0) << again.err();
        if (destination != checkFile) {
            TavrolinProcess back({"copy", destination, checkFile, "--quiet"});
            ASSERT_EQ(back.wait(), 0) << back.err();
        }
        EXPECT_EQ(storedRows(checkFile), seedRows);
        std::filesystem::remove(checkFile);
    }

    TempDir dir;
    std::string seed;
    std::vector<StoredRow> seedRows;
};

TEST_F(KilledCopy, IntoAFileLeavesNothingUnderItsNameAndTheSameCopyThenFinishes) {
    const std::string folder = dir.file("copies");
    std::filesystem::create_directory(folder);
    const std::string destination = folder + "/copy.db";

    // A whole copy, for its size and the writes it makes.
    {
        auto env = faultVfsEnv(destination);
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("counts"));
        TavrolinProcess run({"copy", seed, destination, "--quiet"}, env);
        ASSERT_EQ(run.wait(), 0) << run.err();
    }
    const std::uintmax_t wholeSize = std::filesystem::file_size(destination);
    const Counts whole = countsIn(dir.file("counts"));
    ASSERT_GT(whole.writes, 10);
    std::filesystem::remove(destination);

    // From outside, once its file under a name of its own has grown to a
    // quarter and to three quarters of the whole.
    for (const std::uintmax_t grown : {wholeSize / 4, wholeSize * 3 / 4}) {
        SCOPED_TRACE("killed with its file at " + std::to_string(grown) + " bytes");
        TavrolinProcess run({"copy", seed, destination, "--quiet"});
        bool seen = false;
        while (!seen && run.running()) {
            for (const auto& [name, size] : filesStartingWith(folder, "copy.db.partial-"))
                seen = seen || size >= grown;
        }
        run.kill();
        ASSERT_TRUE(seen) << "the copy ended before its file was seen to grow: " << run.err();
        EXPECT_EQ(run.wait(), -9);
        EXPECT_FALSE(fileExists(destination)) << "a half-made copy under the destination's name";
        expectSourceIntactAndCopyFinishes(destination, destination);
        for (const auto& [name, size] : filesStartingWith(folder, "copy.db.partial-")) std::filesystem::remove(name);
    }

    // From inside, at the first, a middle and the last write of its file.
    for (const long long k : {1LL, whole.writes / 2, whole.writes}) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        auto env = faultVfsEnv(destination);
        env.insert(env.end(), {{"TAVROLIN_FAULT_KIND", "write"},
                               {"TAVROLIN_FAULT_AT", std::to_string(k)},
                               {"TAVROLIN_FAULT_ACTION", "kill"}});
        TavrolinProcess run({"copy", seed, destination, "--quiet"}, env);
        EXPECT_EQ(run.wait(), -9) << run.err();
        EXPECT_FALSE(fileExists(destination)) << "a half-made copy under the destination's name";
        // What a killed copy leaves is its own file, which blocks nothing.
        EXPECT_EQ(filesStartingWith(folder, "copy.db.partial-").size(), 1u);
        expectSourceIntactAndCopyFinishes(destination, destination);
        for (const auto& [name, size] : filesStartingWith(folder, "copy.db.partial-")) std::filesystem::remove(name);
    }
}

TEST_F(KilledCopy, IntoAServerLeavesNoProjectTablesAndTheSameCopyThenFinishes) {
    PgCluster& cluster = PgCluster::shared();
    const std::string back = dir.file("back.db");
    // The reads of the source that a whole copy makes.
    Counts whole;
    {
        const std::string database = cluster.createDatabase();
        auto env = faultVfsEnv(seed);
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("counts"));
        TavrolinProcess run({"copy", seed, cluster.uri(database), "--quiet"}, env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        whole = countsIn(dir.file("counts"));
        ASSERT_GT(whole.reads, 10);
    }
    const auto copySessions = [&](const std::string& database, const char* condition) {
        return cluster.psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                                            "' AND application_name = 'tavrolin'" + condition);
    };
    // A moment: the k-th read of the source from inside, or (k = 0) from
    // outside once the server shows the copy's transaction writing.
    for (const long long k : {0LL, whole.reads / 2, whole.reads * 9 / 10}) {
        SCOPED_TRACE(k == 0 ? std::string("killed once its transaction wrote") : "killed at read " + std::to_string(k));
        const std::string database = cluster.createDatabase();
        auto env = faultVfsEnv(seed);
        if (k > 0)
            env.insert(env.end(), {{"TAVROLIN_FAULT_KIND", "read"},
                                   {"TAVROLIN_FAULT_AT", std::to_string(k)},
                                   {"TAVROLIN_FAULT_ACTION", "kill"}});
        TavrolinProcess run({"copy", seed, cluster.uri(database), "--quiet"}, env);
        if (k == 0) {
            bool seen = false;
            while (!seen && run.running()) seen = copySessions(database, " AND backend_xid IS NOT NULL") != "0\n";
            run.kill();
            ASSERT_TRUE(seen) << "the copy ended before its transaction was seen: " << run.err();
        }
        EXPECT_EQ(run.wait(), -9) << run.err();
        // The server ends the session of a client that is gone, and with it
        // the transaction: the test waits until the server shows it gone
        // (the suite's time limit stands for a server that never does).
        while (copySessions(database, "") != "0\n") {
        }
        EXPECT_EQ(cluster.psql(database, "SELECT count(*) FROM pg_class WHERE relname LIKE 'Tbl%'"), "0\n")
            << "project tables left by a killed copy";
        expectSourceIntactAndCopyFinishes(cluster.uri(database), back);
    }
}

TEST_F(KilledCopy, RestoreKilledPartWayLeavesTheProjectAsItWasAndFinishesAfter) {
    // The project after a run, its backup the seed.
    const std::string project = dir.file("project.db");
    copyFile(seed, project);
    {
        TavrolinProcess run({"convert", project, "--set", std::to_string(SET_US), "--quiet"});
        ASSERT_EQ(run.wait(), 0) << run.err();
    }
    const std::vector<StoredRow> converted = storedRows(project);
    ASSERT_NE(converted, seedRows);
    const std::string afterRun = dir.file("after-run.db");
    copyFile(project, afterRun);
    Counts whole;
    {
        auto env = faultVfsEnv(project);
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("counts"));
        TavrolinProcess run({"restore", project, "--from", seed, "--quiet"}, env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        whole = countsIn(dir.file("counts"));
        ASSERT_GT(whole.writes, 10);
        EXPECT_EQ(storedRows(project), seedRows);
    }
    for (const long long k : {1LL, whole.writes / 2, whole.writes - 1}) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        copyFile(afterRun, project);
        auto env = faultVfsEnv(project);
        env.insert(env.end(), {{"TAVROLIN_FAULT_KIND", "write"},
                               {"TAVROLIN_FAULT_AT", std::to_string(k)},
                               {"TAVROLIN_FAULT_ACTION", "kill"}});
        TavrolinProcess run({"restore", project, "--from", seed, "--quiet"}, env);
        EXPECT_EQ(run.wait(), -9) << run.err();
        ASSERT_EQ(integrityCheck(project), "ok");
        EXPECT_EQ(storedRows(project), converted) << "a restore killed part way changed the project";
        TavrolinProcess again({"restore", project, "--from", seed, "--quiet"});
        ASSERT_EQ(again.wait(), 0) << again.err();
        EXPECT_EQ(storedRows(project), seedRows);
    }
}

}  // namespace
}  // namespace tavrolin::test
