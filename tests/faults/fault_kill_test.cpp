// tavrolin convert killed with SIGKILL at many moments of a four-group run,
// inside write groups and inside commits: the file stays sound, every row is
// as it was or as a complete run writes it, and a second run finishes the job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"

namespace tavrolin::test {
namespace {

// Four of the command's write groups (50,000 rows each on SQLite), so that
// most kills land between two commits.
constexpr int ROWS = 200000;

#ifdef TAVROLIN_SANITIZED_BUILD
// Runs are ten times slower under the sanitizers: a spread of every fourth
// moment still covers each kind of kill.
constexpr std::size_t MOMENT_STRIDE = 4;
#else
constexpr std::size_t MOMENT_STRIDE = 1;
#endif

// How a moment is reached, always by what the run has done, never by time
// (the machine's load comes in bursts): from outside, with SIGKILL, once the
// fault VFS has counted the k-th write of the project or seen its journal
// go for the n-th time (the n-th commit), wherever the run is when the kill
// arrives; or from inside the process at the k-th sync or write.
enum class Trigger { AfterWrites, AfterCommits, AtSync, AtWrite };

struct Moment {
    Trigger trigger;
    long long at;  // k or n
};

std::string describe(const Moment& m) {
    const char* names[] = {"after write", "after commit", "at sync", "at write"};
    return std::string(names[static_cast<int>(m.trigger)]) + " " + std::to_string(m.at);
}

bool fromOutside(const Moment& m) { return m.trigger == Trigger::AfterWrites || m.trigger == Trigger::AfterCommits; }

std::vector<std::string> convertArgs(const std::string& path) {
    return {"convert", path, "--set", std::to_string(SET_REFERENCE), "--quiet"};
}

class KilledRun : public ::testing::Test {
protected:
    void SetUp() override {
        seedPath = dir.file("seed.db");
        writeSeedProject(seedPath, ROWS);

        // The reference: the seed converted in one go, counting the reads,
        // writes and syncs of the project that a complete run makes.
        referencePath = dir.file("reference.db");
        copyFile(seedPath, referencePath);
        auto env = faultVfsEnv(referencePath);
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("counts"));
        ProgressFile progress(dir.file("reference-progress"));
        env.push_back(progress.env());
        TavrolinProcess run(convertArgs(referencePath), env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        std::ifstream counts(dir.file("counts"));
        counts >> reads >> writes >> syncs;
        ASSERT_GT(syncs, 0);
        commits = progress.counts().journalsGone.load();
        ASSERT_GE(commits, ROWS / 50000) << "one commit a write group, each deleting the journal";
        const RowTally changed = tallyRows(referencePath, {seedPath});
        ASSERT_EQ(changed.rows, ROWS);
        ASSERT_EQ(changed.none, ROWS - ROWS / 50) << "every row but the Percent ones changes";
    }

    // Starts a run on a fresh copy of the seed, kills it at `m`, and checks
    // the file it leaves and a second run. Counts the moments that really
    // ended in a kill (a run may finish before the kill from outside arrives).
    void killAndCheck(const Moment& m) {
        SCOPED_TRACE(describe(m));
        const std::string path = dir.file("killed.db");
        copyFile(seedPath, path);
        ::unlink((path + "-journal").c_str());

        auto env = faultVfsEnv(path);
        ProgressFile progress(dir.file("progress"));
        env.push_back(progress.env());
        if (!fromOutside(m)) {
            env.emplace_back("TAVROLIN_FAULT_KIND", m.trigger == Trigger::AtSync ? "sync" : "write");
            env.emplace_back("TAVROLIN_FAULT_AT", std::to_string(m.at));
            env.emplace_back("TAVROLIN_FAULT_ACTION", "kill");
        }
        TavrolinProcess run(convertArgs(path), env);
        if (fromOutside(m)) {
            // Watched without pause: the kill should follow the event closely.
            const std::atomic<long long>& seen =
                m.trigger == Trigger::AfterWrites ? progress.counts().writes : progress.counts().journalsGone;
            while (run.running() && seen.load() < m.at) std::this_thread::yield();
            run.kill();
        }
        const int status = run.wait();
        lastKilled = status == -9;
        if (status == -9) {
            ++kills;
        } else {
            EXPECT_EQ(status, 0) << run.err();
        }

        ASSERT_EQ(integrityCheck(path), "ok");
        const RowTally left = tallyRows(path, {seedPath, referencePath});
        ASSERT_EQ(left.rows, ROWS);
        EXPECT_EQ(left.none, 0) << "rows neither as before nor as a complete run writes them";
        const long long converted = left.rows - left.matching[0];
        if (status == -9 && converted > 0 && converted < ROWS - ROWS / 50) ++partial;

        TavrolinProcess again(convertArgs(path));
        ASSERT_EQ(again.wait(), 0) << again.err();
        const RowTally finished = tallyRows(path, {referencePath});
        EXPECT_EQ(finished.matching[0], ROWS) << "the second run did not finish the job";
    }

    void runMoments(const std::vector<Moment>& moments) {
        for (std::size_t i = 0; i < moments.size(); i += MOMENT_STRIDE) {
            // A run that finished before the kill from outside arrived (the
            // test was held up meanwhile) is tried again at an earlier event.
            Moment m = moments[i];
            killAndCheck(m);
            for (int retry = 0; !lastKilled && retry < 3 && fromOutside(m) && m.at > 1; ++retry) {
                m.at /= 2;
                killAndCheck(m);
            }
        }
    }

    TempDir dir;
    std::string seedPath, referencePath;
    long long reads = 0, writes = 0, syncs = 0, commits = 0;
    int kills = 0;
    bool lastKilled = false;
    int partial = 0;  // kills that left some rows converted and others not
};

TEST_F(KilledRun, FromOutsideLeavesEveryRowWholeAndASecondRunFinishes) {
    std::vector<Moment> moments;
    // Spread over the writes of the whole run, inside groups and commits
    // alike, short of the last commit's, so that the kill comes while the
    // run still goes on...
    for (double f : {0.02, 0.12, 0.24, 0.36, 0.48, 0.6, 0.7, 0.8, 0.85})
        moments.push_back({Trigger::AfterWrites, std::max(1LL, static_cast<long long>(f * double(writes)))});
    // ...and just after each commit but the last, as the next group begins.
    for (long long n = 1; n < commits && n <= 3; ++n) moments.push_back({Trigger::AfterCommits, n});
    runMoments(moments);
    EXPECT_GE(kills, static_cast<int>(moments.size() / MOMENT_STRIDE) - 2)
        << "too few runs were still going when their moment came";
    EXPECT_GE(partial, kills / 2) << "too few kills landed in the middle of the run";
}

TEST_F(KilledRun, InsideCommitsLeavesEveryRowWholeAndASecondRunFinishes) {
    std::vector<Moment> moments;
    // Every commit syncs the journal and then the project: spread over the
    // syncs of the whole run, and over its writes, most of which a commit makes.
    for (int i = 0; i < 6; ++i) moments.push_back({Trigger::AtSync, 1 + i * (syncs - 1) / 5});
    for (int i = 0; i < 4; ++i) moments.push_back({Trigger::AtWrite, 1 + i * (writes - 1) / 3});
    runMoments(moments);
    EXPECT_EQ(kills, static_cast<int>((moments.size() + MOMENT_STRIDE - 1) / MOMENT_STRIDE));
    EXPECT_GE(partial, kills / 2) << "too few kills landed in the middle of the run";
}

TEST_F(KilledRun, DuringItsBackupLeavesTheBackupWholeOrAbsent) {
    // Backups go to a folder of their own, so that the calls counted are
    // those that write the backup.
    const std::string folder = dir.file("backups");
    std::filesystem::create_directory(folder);
    const std::string backup = folder + "/project-backup.db";
    auto backupArgs = [&](const std::string& path) {
        std::vector<std::string> args = convertArgs(path);
        args.insert(args.end(), {"--backup", backup});
        return args;
    };
    long long backupWrites = 0;
    {
        const std::string path = dir.file("counted.db");
        copyFile(seedPath, path);
        auto env = faultVfsEnv(folder + "/");
        env.emplace_back("TAVROLIN_FAULT_COUNTS", dir.file("backup-counts"));
        TavrolinProcess run(backupArgs(path), env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        long long r = 0, s = 0;
        std::ifstream(dir.file("backup-counts")) >> r >> backupWrites >> s;
        ASSERT_GT(backupWrites, 0);
        std::filesystem::remove(backup);
    }
    for (int i = 0; i < 6; i += static_cast<int>(MOMENT_STRIDE) > 1 ? 2 : 1) {
        const long long k = 1 + i * (backupWrites - 1) / 5;
        SCOPED_TRACE("killed at backup write " + std::to_string(k));
        const std::string path = dir.file("killed.db");
        copyFile(seedPath, path);
        auto env = faultVfsEnv(folder + "/");
        env.insert(env.end(), {{"TAVROLIN_FAULT_KIND", "write"},
                               {"TAVROLIN_FAULT_AT", std::to_string(k)},
                               {"TAVROLIN_FAULT_ACTION", "kill"}});
        TavrolinProcess run(backupArgs(path), env);
        EXPECT_EQ(run.wait(), -9) << run.err();

        if (fileExists(backup)) {
            EXPECT_EQ(integrityCheck(backup), "ok");
            EXPECT_EQ(tallyRows(backup, {seedPath}).matching[0], ROWS) << "a backup that is not whole";
            std::filesystem::remove(backup);
        }
        EXPECT_EQ(tallyRows(path, {seedPath}).matching[0], ROWS) << "the project changed before its backup was whole";

        TavrolinProcess again(backupArgs(path));
        ASSERT_EQ(again.wait(), 0) << again.err();
        EXPECT_EQ(tallyRows(backup, {seedPath}).matching[0], ROWS);
        EXPECT_EQ(tallyRows(path, {referencePath}).matching[0], ROWS);
        std::filesystem::remove(backup);
    }
}

}  // namespace
}  // namespace tavrolin::test
