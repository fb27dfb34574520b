// tavrolin convert killed with SIGKILL at many moments of a four-group run,
// inside write groups and inside commits: the file stays sound, every row is
// as it was or as a complete run writes it, and a second run finishes the job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

using Clock = std::chrono::steady_clock;

// How a moment is reached: after a delay; after a delay, once the rollback
// journal is there (a write group under way) or once it has gone (a group
// just committed); or from inside the process at the k-th sync or write of
// the project.
enum class Trigger { Delay, JournalPresent, JournalGone, AtSync, AtWrite };

struct Moment {
    Trigger trigger;
    double at;  // a fraction of the run's length, or k
};

std::string describe(const Moment& m) {
    const char* names[] = {"after a delay of", "with the journal there after", "as the journal went after",
                           "at sync", "at write"};
    return std::string(names[static_cast<int>(m.trigger)]) + " " + std::to_string(m.at);
}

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
        const auto started = Clock::now();
        TavrolinProcess run(convertArgs(referencePath), env);
        ASSERT_EQ(run.wait(), 0) << run.err();
        runLength = std::chrono::duration<double>(Clock::now() - started).count();
        std::ifstream counts(dir.file("counts"));
        counts >> reads >> writes >> syncs;
        ASSERT_GT(syncs, 0);
        const RowTally changed = tallyRows(referencePath, {seedPath});
        ASSERT_EQ(changed.rows, ROWS);
        ASSERT_EQ(changed.none, ROWS - ROWS / 50) << "every row but the Percent ones changes";
    }

    // Starts a run on a fresh copy of the seed, kills it at `m`, and checks
    // the file it leaves and a second run. Counts the moments that really
    // ended in a kill (a run may finish before a late delay).
    void killAndCheck(const Moment& m) {
        SCOPED_TRACE(describe(m));
        const std::string path = dir.file("killed.db");
        copyFile(seedPath, path);
        const std::string journal = path + "-journal";
        ::unlink(journal.c_str());

        auto env = faultVfsEnv(path);
        if (m.trigger == Trigger::AtSync || m.trigger == Trigger::AtWrite) {
            env.emplace_back("TAVROLIN_FAULT_KIND", m.trigger == Trigger::AtSync ? "sync" : "write");
            env.emplace_back("TAVROLIN_FAULT_AT", std::to_string(static_cast<long long>(m.at)));
            env.emplace_back("TAVROLIN_FAULT_ACTION", "kill");
        }
        TavrolinProcess run(convertArgs(path), env);
        if (m.trigger == Trigger::Delay || m.trigger == Trigger::JournalPresent || m.trigger == Trigger::JournalGone)
            std::this_thread::sleep_for(std::chrono::duration<double>(m.at * runLength));
        if (m.trigger == Trigger::JournalPresent || m.trigger == Trigger::JournalGone) {
            // Polled without pause: between two groups the journal is gone
            // only for as long as the next row takes.
            while (run.running() && !fileExists(journal)) {
            }
            if (m.trigger == Trigger::JournalGone)
                while (run.running() && fileExists(journal)) {
                }
        }
        if (m.trigger == Trigger::Delay || m.trigger == Trigger::JournalPresent || m.trigger == Trigger::JournalGone)
            run.kill();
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
            // A run that finished before a timed moment (a machine less busy
            // than when the run was measured) is tried again earlier.
            Moment m = moments[i];
            killAndCheck(m);
            for (int retry = 0; !lastKilled && retry < 3 && m.trigger != Trigger::AtSync &&
                                m.trigger != Trigger::AtWrite;
                 ++retry) {
                m.at /= 2;
                killAndCheck(m);
            }
        }
    }

    TempDir dir;
    std::string seedPath, referencePath;
    double runLength = 0;
    long long reads = 0, writes = 0, syncs = 0;
    int kills = 0;
    bool lastKilled = false;
    int partial = 0;  // kills that left some rows converted and others not
};

TEST_F(KilledRun, FromOutsideLeavesEveryRowWholeAndASecondRunFinishes) {
    std::vector<Moment> moments;
    // The run's length was measured on a cold start, so the delays stop
    // short of its end to stay inside later runs too.
    for (int i = 0; i < 6; ++i) moments.push_back({Trigger::Delay, 0.05 + 0.14 * i});
    for (double f : {0.0, 0.25, 0.5, 0.7}) moments.push_back({Trigger::JournalPresent, f});
    for (double f : {0.15, 0.55}) moments.push_back({Trigger::JournalGone, f});
    runMoments(moments);
    EXPECT_GE(kills, static_cast<int>(moments.size() / MOMENT_STRIDE) - 2)
        << "too few runs were still going when their moment came";
    EXPECT_GE(partial, kills / 2) << "too few kills landed in the middle of the run";
}

TEST_F(KilledRun, InsideCommitsLeavesEveryRowWholeAndASecondRunFinishes) {
    std::vector<Moment> moments;
    // Every commit syncs the journal and then the project: spread over the
    // syncs of the whole run, and over its writes, most of which a commit makes.
    for (int i = 0; i < 6; ++i) moments.push_back({Trigger::AtSync, double(1 + i * (syncs - 1) / 5)});
    for (int i = 0; i < 4; ++i) moments.push_back({Trigger::AtWrite, double(1 + i * (writes - 1) / 3)});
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
