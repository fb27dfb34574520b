// Two tavrolin runs with different UOM sets started together on one project,
// both waiting on a lock that a third program holds for a moment: the result
// is one run after the other, never a row mixed from the two.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"

namespace tavrolin::test {
namespace {

constexpr int ROWS = 3000;
constexpr int ROUNDS = 12;

std::vector<std::string> convertArgs(const std::string& path, int set) {
    return {"convert", path, "--set", std::to_string(set), "--quiet"};
}

// `path` converted by plain runs into each set of `sets` in turn.
void convertInTurn(const std::string& path, const std::vector<int>& sets) {
    for (int set : sets) {
        TavrolinProcess run(convertArgs(path, set));
        ASSERT_EQ(run.wait(), 0) << run.err();
    }
}

// Another program's write transaction, held from construction to commit().
class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::string& path) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        m_db.reset(raw);
        // Its commit waits for readers to finish, as any program's would.
        sqlite3_busy_timeout(raw, 20000);
        EXPECT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    }
    void commit() { EXPECT_EQ(sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }

private:
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> m_db{nullptr, &sqlite3_close_v2};
};

TEST(RunsAtOnce, AreOneAfterTheOtherAndNeverMixARow) {
    TempDir dir;
    const std::string seed = dir.file("seed.db");
    writeSeedProject(seed, ROWS);
    // What the file may hold afterwards: A then B, B then A, or, where one
    // run refused to start beside the other, that other run alone.
    const std::string usThenMetric = dir.file("us-metric.db"), metricThenUs = dir.file("metric-us.db");
    const std::string usOnly = dir.file("us.db"), metricOnly = dir.file("metric.db");
    for (const std::string& f : {usThenMetric, metricThenUs, usOnly, metricOnly}) copyFile(seed, f);
    convertInTurn(usThenMetric, {SET_US, SET_METRIC});
    convertInTurn(metricThenUs, {SET_METRIC, SET_US});
    convertInTurn(usOnly, {SET_US});
    convertInTurn(metricOnly, {SET_METRIC});

    const std::string path = dir.file("project.db");
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        copyFile(seed, path);
        HeldWriteLock other(path);
        TavrolinProcess us(convertArgs(path, SET_US));
        TavrolinProcess metric(convertArgs(path, SET_METRIC));
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 25 * (round % 4)));
        other.commit();
        const int usStatus = us.wait(), metricStatus = metric.wait();

        ASSERT_EQ(integrityCheck(path), "ok");
        const RowTally tally = tallyRows(path, {usThenMetric, metricThenUs, usOnly, metricOnly});
        ASSERT_EQ(tally.rows, ROWS);
        if (usStatus == 0 && metricStatus == 0) {
            EXPECT_TRUE(tally.matching[0] == ROWS || tally.matching[1] == ROWS)
                << "both runs succeeded, but " << ROWS - std::max(tally.matching[0], tally.matching[1])
                << " rows are not as one run after the other leaves them (" << tally.none << " as no order leaves them)";
        } else {
            // One may refuse to run beside the other, with one line and
            // nothing changed; the other then runs alone.
            ASSERT_TRUE(usStatus == 0 || metricStatus == 0) << us.err() << metric.err();
            const TavrolinProcess& refused = usStatus == 0 ? metric : us;
            EXPECT_TRUE(usStatus + metricStatus == 2 || usStatus + metricStatus == 3) << refused.err();
            EXPECT_EQ(tally.matching[usStatus == 0 ? 2 : 3], ROWS)
                << "one run refused, but the file is not as the other alone leaves it: " << refused.err();
        }
    }
}

// Another program rewriting stored values while a run goes on: each row it
// wrote ends as it wrote it or as the run converts what it wrote, never as
// the run converts what was there before.
TEST(RunWithAnotherWriter, NeverWritesAStaleCopyOverTheOthersRow) {
    constexpr int ROWS_HERE = 30000;
    TempDir dir;
    const std::string seed = dir.file("seed.db"), reference = dir.file("reference.db");
    writeSeedProject(seed, ROWS_HERE);
    copyFile(seed, reference);
    convertInTurn(reference, {SET_REFERENCE});
    // 100 C as the run writes it in the reference set.
    const test::CommandResult kelvin = runTavrolin({"value", "100", "C", "K"});
    ASSERT_EQ(kelvin.status, 0) << kelvin.err;
    const double converted = std::strtod(kelvin.out.c_str(), nullptr);

    const std::string path = dir.file("project.db");
    copyFile(seed, path);
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> other(raw, &sqlite3_close_v2);
    sqlite3_busy_timeout(raw, 20000);

    std::vector<long long> touched;
    {
        TavrolinProcess run(convertArgs(path, SET_REFERENCE));
        // Temperature rows (every third, from the first) spread over the table,
        // each written once, as fast as the run lets the other program in.
        for (long long rowid = 1; rowid <= ROWS_HERE && run.running(); rowid += 3 * 97) {
            const std::string sql = "UPDATE TblFieldData SET DoubleValue = 100.0, UOM = 'C' WHERE rowid = " +
                                    std::to_string(rowid) + " AND FieldTypeID = 1";
            ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
            if (sqlite3_changes(raw) == 1) touched.push_back(rowid);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_EQ(run.wait(), 0) << run.err();
    }
    other.reset();
    ASSERT_FALSE(touched.empty());

    const std::vector<StoredRow> rows = storedRows(path), expected = storedRows(reference);
    ASSERT_EQ(rows.size(), expected.size());
    std::size_t next = 0, stale = 0, asWritten = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StoredRow& r = rows[i];
        if (next < touched.size() && r.rowid == touched[next]) {
            ++next;
            double v = 0;
            std::memcpy(&v, &r.doubleBits, sizeof v);
            if (r.uom == "C" && v == 100.0) {
                ++asWritten;
            } else if (!(r.uom == "K" && v == converted) && ++stale <= 3) {
                ADD_FAILURE() << "row " << r.rowid << " holds " << v << " " << r.uom
                              << ": the run wrote over what the other program wrote";
            }
        } else if (!(r == expected[i]) && ++stale <= 3) {
            ADD_FAILURE() << "row " << r.rowid << " is not as a run alone leaves it";
        }
    }
    EXPECT_EQ(stale, 0u);
    EXPECT_EQ(next, touched.size());
    // The other program got in while the run went on, not only after it.
    EXPECT_LT(asWritten, touched.size()) << "every write of the other program came after the run";
}

}  // namespace
}  // namespace tavrolin::test
