// Writing a group again at its edges, through steps over a real SQLite file:
// an empty group, a failure at the first unit, at a row of the failing unit,
// one that takes the whole transaction, a refused COMMIT that keeps it, and
// what each leaves in the table and says.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dao/GroupRewrite.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

using dao::RewriteEnd;

// Unit u is one INSERT of its rows (u, 0), (u, 1)...; the failing unit's
// rows are (units, r), one INSERT each. A row listed in `refuse` is refused
// by a trigger: RAISE(ABORT) undoes its statement, RAISE(ROLLBACK) the
// whole transaction.
class TableSteps final : public dao::RewriteSteps<std::string> {
public:
    // The value at index u of units is how many rows unit u has; the failing unit takes the next
    // free number, units.size(), and has failing rows.
    TableSteps(sqlite3* db, std::vector<std::size_t> units, std::size_t failing, bool savepoints, bool refuseCommit)
        : m_db(db), m_units(std::move(units)), m_failing(failing), m_savepoints(savepoints),
          m_refuseCommit(refuseCommit) {}

    std::size_t units() const override { return m_units.size(); }
    std::size_t rowsOf(std::size_t unit) const override { return m_units[unit]; }
    std::size_t failingRows() const override { return m_failing; }
    bool hasSavepoints() const override { return m_savepoints; }

    // IMMEDIATE takes SQLite's write lock here, so a lock held elsewhere is reported by this step
    // and not by a later INSERT.
    std::optional<std::string> begin() override {
        if (auto f = exec("BEGIN IMMEDIATE")) return f;
        // A dangling reference, checked at the COMMIT only.
        return m_refuseCommit ? exec("INSERT INTO child VALUES (1)") : std::nullopt;
    }
    // The same name serves every time: RELEASE and ROLLBACK TO act on the newest savepoint of that
    // name.
    std::optional<std::string> savepoint() override { return exec("SAVEPOINT again"); }
    void release() override { exec("RELEASE again"); }
    // ROLLBACK TO undoes the work since the savepoint but leaves the savepoint itself standing;
    // only a release or the end of the transaction removes it.
    std::optional<std::string> rollbackToSavepoint() override { return exec("ROLLBACK TO again"); }
    // One statement carries the whole unit, so a row refused with ABORT takes its neighbours with
    // it. Unit 1 of 3 rows becomes INSERT INTO t VALUES (1, 0), (1, 1), (1, 2). A unit needs at
    // least one row, as VALUES with nothing after it does not parse.
    std::optional<std::string> writeUnit(std::size_t unit) override {
        std::string sql = "INSERT INTO t VALUES ";
        for (std::size_t r = 0; r < m_units[unit]; ++r)
            sql += (r > 0 ? ", (" : "(") + std::to_string(unit) + ", " + std::to_string(r) + ")";
        return exec(sql);
    }
    // Each row is a statement of its own, so the rows before a refused one survive. With units
    // {2}, failing 4 and row (1, 2) refused, (1, 0) and (1, 1) stay beside the two rows of unit 0,
    // which gives that case its 4 rows.
    std::optional<std::string> writeFailingRow(std::size_t row) override {
        return exec("INSERT INTO t VALUES (" + std::to_string(m_units.size()) + ", " + std::to_string(row) + ")");
    }
    // A COMMIT refused over a deferred foreign key leaves the transaction open, so stillOpen()
    // remains true and the case can end as Pending.
    std::optional<std::string> commit() override { return exec("COMMIT"); }
    // SQLite turns autocommit off inside a transaction and on again when one ends. This tells a
    // RAISE(ABORT), which leaves the transaction open, from a RAISE(ROLLBACK), which has already
    // ended it.
    bool stillOpen() const override { return sqlite3_get_autocommit(m_db) == 0; }
    // ROLLBACK with no transaction open is an error in SQLite, so nothing is sent when a trigger
    // has already ended it.
    void rollback() override {
        if (stillOpen()) exec("ROLLBACK");
    }
    std::string describe(const std::string& failure) const override { return failure; }

private:
    // An empty result means success. The message is copied at once because the next call on the
    // connection may overwrite SQLite's buffer; for a trigger it is the RAISE text, hence the
    // "refused" at the end of some expected texts.
    std::optional<std::string> exec(const std::string& sql) {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return std::nullopt;
        return std::string(sqlite3_errmsg(m_db));
    }

    // Borrowed: the test opens the connection and closes it after the steps are done.
    sqlite3* m_db;
    std::vector<std::size_t> m_units;
    std::size_t m_failing;
    bool m_savepoints;
    bool m_refuseCommit;
};

TEST(GroupRewrite, EachEdgeLeavesWhatItSaysAndCountsTheRest) {
    const struct Case {
        const char* name;
        std::vector<std::size_t> units;
        std::size_t failing = 0;
        bool savepoints = true;
        // Updates counted after the failing unit that are never written here. They add to the
        // loss: units {2, 3}, failing 2 and later 1, stopped at unit 0, lose 2 + 3 + 2 + 1 = 8.
        std::size_t later = 0;
        // When set, a refused failing row is left out of the lost count: with failing 1 and row
        // (1, 0) refused, the text names no loss at all.
        bool failingRowTold = false;
        std::vector<std::pair<int, int>> abort{};     // (unit, row) refused, the statement undone
        std::vector<std::pair<int, int>> rollback{};  // (unit, row) refused, the transaction undone
        bool refuseCommit = false;
        RewriteEnd end;
        // Compared after the prefix "rolled back", so each text starts with its own punctuation.
        const char* said;
        long long rows;  // in the table afterwards
    } cases[] = {
        {.name = "nothing held", .units = {}, .end = RewriteEnd::Empty, .said = "; it held no earlier updates",
         .rows = 0},
        {.name = "only updates never sent", .units = {}, .later = 3, .end = RewriteEnd::Committed,
         .said = ": the 0 updates since the last commit were written again and committed; the 3 updates not yet "
                 "sent are lost",
         .rows = 0},
        {.name = "all written", .units = {2, 1}, .failing = 2, .later = 1, .end = RewriteEnd::Committed,
         .said = ": the 3 updates since the last commit were written again, with the 2 updates sent with the "
                 "failing one before it, and committed; the 1 update not yet sent is lost",
         .rows = 5},
        {.name = "the first unit fails again", .units = {2, 3}, .failing = 2, .later = 1, .abort = {{0, 1}},
         .end = RewriteEnd::Committed,
         .said = ": the 0 updates since the last commit were written again and committed; the 8 updates from the "
                 "failing one on are lost",
         .rows = 0},
        {.name = "a later unit fails again", .units = {2, 3}, .failing = 2, .abort = {{1, 0}},
         .end = RewriteEnd::Committed,
         .said = ": the 2 updates since the last commit were written again and committed; the 5 updates from the "
                 "failing one on are lost",
         .rows = 2},
        {.name = "a row of the failing unit fails again", .units = {2}, .failing = 4, .later = 2,
         .abort = {{1, 2}}, .end = RewriteEnd::Committed,
         .said = ": the 2 updates since the last commit were written again, with the 2 updates sent with the "
                 "failing one before it, and committed; the 4 updates from the failing one on are lost",
         .rows = 4},
        {.name = "the caller's own refused row is not counted as lost", .units = {2}, .failing = 1,
         .failingRowTold = true, .abort = {{1, 0}}, .end = RewriteEnd::Committed,
         .said = ": the 2 updates since the last commit were written again and committed", .rows = 2},
        {.name = "the caller's own row written again is no exception", .units = {1}, .failing = 1, .later = 1,
         .failingRowTold = true, .end = RewriteEnd::Committed,
         .said = ": the 1 update since the last commit were written again, with the 1 update sent with the "
                 "failing one before it, and committed; the 1 update not yet sent is lost",
         .rows = 2},
        {.name = "without savepoints a unit that fails again loses all", .units = {2, 3}, .failing = 2,
         .savepoints = false, .abort = {{1, 0}}, .end = RewriteEnd::Lost,
         .said = ": the 7 updates since the last commit are lost, as writing them again failed: refused", .rows = 0},
        {.name = "a failure that takes the transaction loses all", .units = {2, 3}, .rollback = {{1, 0}},
         .end = RewriteEnd::Lost,
         .said = ": the 5 updates since the last commit are lost, as writing them again failed: refused", .rows = 0},
        {.name = "a refused COMMIT that keeps the transaction", .units = {2, 1}, .refuseCommit = true,
         .end = RewriteEnd::Pending,
         .said = ": the 3 updates since the last commit were written again and stay pending, as committing them "
                 "failed (FOREIGN KEY constraint failed); a later commit tries again",
         .rows = 3},
    };
    ProjectFile project;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a database named after it. Names must stay distinct, or CREATE TABLE
        // would meet the tables of an earlier case.
        const std::string path = project.sibling(std::string("group ") + c.name + ".db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const auto setup = [&](const std::string& sql) {
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        };
        setup("PRAGMA foreign_keys = ON");
        setup("CREATE TABLE t(unit INTEGER, row INTEGER)");
        setup("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
        // Deferred, or the INSERT in begin() would fail instead of the COMMIT.
        setup("CREATE TABLE child(p INTEGER REFERENCES parent DEFERRABLE INITIALLY DEFERRED)");
        setup("CREATE TABLE refuse(unit INTEGER, row INTEGER, how TEXT)");
        for (const auto& [unit, row] : c.abort)
            setup("INSERT INTO refuse VALUES (" + std::to_string(unit) + ", " + std::to_string(row) + ", 'abort')");
        for (const auto& [unit, row] : c.rollback)
            setup("INSERT INTO refuse VALUES (" + std::to_string(unit) + ", " + std::to_string(row) + ", 'rollback')");
        // RAISE takes its action as a fixed keyword, not from a column, so each kind needs its own
        // trigger. Both exist in every case and stay silent while the refuse table has no matching
        // row.
        for (const char* how : {"ABORT", "ROLLBACK"}) {
            setup(std::string("CREATE TRIGGER refuse") + how + " BEFORE INSERT ON t WHEN EXISTS (SELECT 1 FROM refuse "
                  "WHERE unit = NEW.unit AND row = NEW.row AND how = lower('" + how + "')) BEGIN SELECT RAISE(" + how +
                  ", 'refused'); END");
        }
        TableSteps steps(db, c.units, c.failing, c.savepoints, c.refuseCommit);
        const dao::RewriteOutcome<std::string> outcome = dao::rewriteGroup(
            steps, {.rolledBack = "rolled back", .later = c.later, .failingRowTold = c.failingRowTold});
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.said, std::string("rolled back") + c.said);
        // A stopping failure is expected only where a savepoint let the rewrite keep what came
        // before it; when everything is lost, the failure appears in the text instead.
        EXPECT_EQ(outcome.stoppedBy.has_value(), !c.abort.empty() && c.savepoints);
        // Only a pending group keeps its transaction open, with the rows it
        // says; the others left in the file the rows they say were committed.
        EXPECT_EQ(sqlite3_get_autocommit(db) == 0, c.end == RewriteEnd::Pending);
        // Counted on the writing connection, which sees its own uncommitted rows: 3 for the
        // pending case.
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(stmt, 0), c.rows);
        // sqlite3_close refuses to close a connection that still has an unfinalized statement.
        sqlite3_finalize(stmt);
        // Closing rolls back a transaction still open, so the pending rows vanish and the fresh
        // connection below counts 0 for them.
        sqlite3_close(db);
        const auto count = RawConnection(path).query("SELECT count(*) FROM t");
        EXPECT_EQ(std::get<std::int64_t>(count[0][0].value), c.end == RewriteEnd::Pending ? 0 : c.rows);
    }
}

}  // namespace
}  // namespace tavrolin::test
