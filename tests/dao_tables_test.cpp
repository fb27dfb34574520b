// Whole tables through the layer, on both engines: read with every value's
// type and bits, loaded into a new database that appears only when its load
// commits, and loads into a database that commit whole or leave it as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "support/PgCluster.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

// Selects what a run of the DaoTables tests works on: SQLite files in a temporary folder or
// databases on a shared PostgreSQL cluster.
enum class Engine { Sqlite, Postgres };

// Each of these helpers fills just the field that belongs to its type, and same() compares no
// other.
DaoValue integer(std::int64_t v) { return {.type = DaoValue::Type::Integer, .integer = v}; }
DaoValue real(double v) { return {.type = DaoValue::Type::Real, .real = v}; }
DaoValue text(std::string v) { return {.type = DaoValue::Type::Text, .bytes = std::move(v)}; }
DaoValue blob(std::string v) { return {.type = DaoValue::Type::Blob, .bytes = std::move(v)}; }
DaoValue null() { return {}; }

bool same(const DaoValue& a, const DaoValue& b) {
    // Types are compared first, so the integer 1 and the real 1.0 differ, as do a text and a blob
    // of the same bytes.
    if (a.type != b.type) return false;
    switch (a.type) {
        case DaoValue::Type::Null: return true;
        case DaoValue::Type::Integer: return a.integer == b.integer;
        // Compares bits because == would call a NaN different from itself and -0.0 the same as
        // 0.0.
        case DaoValue::Type::Real: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
        default: return a.bytes == b.bytes;
    }
}

using Rows = std::vector<std::vector<DaoValue>>;

void expectSameRows(const Rows& got, const Rows& want) {
    // Has to stop here on a difference: the loops take their bounds from `got` and would read past
    // the end of a shorter `want`.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size());
        for (std::size_t c = 0; c < got[r].size(); ++c)
            EXPECT_TRUE(same(got[r][c], want[r][c])) << "row " << r << ", column " << c;
    }
}

// The key first, then one column for each type of value. The rows from edgeRows give their values
// in this order, and tableSql creates columns of these names.
const std::vector<std::string> COLUMNS = {"k", "i", "d", "t", "b"};

// Values at the edges of each type, one row each, keyed 1, 2, ... in order.
Rows edgeRows() {
    // All 256 byte values, the zero byte included, so a blob cut short or converted as text is
    // noticed.
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::vector<DaoValue> is = {integer(INT64_MIN), integer(INT64_MAX), integer(0), null()};
    // 0.1 and 2/3 have no exact binary form and come back changed if too few digits are carried;
    // 5e-324 is the smallest positive double, and HUGE_VAL is infinity.
    const std::vector<DaoValue> ds = {real(0.1),     real(5e-324),  real(DBL_MAX), real(1e35),
                                      real(2.0 / 3), real(-DBL_MIN), real(HUGE_VAL), null()};
    // Tab, line break and backslash are special in PostgreSQL's COPY text format, where \N stands
    // for NULL. Empty text and null are both listed because they must not be taken for each other.
    const std::vector<DaoValue> ts = {text("tab\there"),        text("line\nbreak\r\n"), text("back\\slash\\N"),
                                      text("quote'\"; -- not SQL"), text("\xC3\xBCnic\xC3\xB6" "de \xE2\x84\x83"),
                                      text(""),                  null()};
    const std::vector<DaoValue> bs = {blob(everyByte), blob(""), null()};
    Rows rows;
    // The longest list, the reals with 8 entries, sets the number of rows, and the shorter ones
    // start over. The row with key 8 has index 7: is[3] is null, ds[7] is null, ts[0] is the text
    // with the tab and bs[1] is the empty blob.
    const std::size_t n = std::max({is.size(), ds.size(), ts.size(), bs.size()});
    for (std::size_t r = 0; r < n; ++r)
        rows.push_back({integer(static_cast<std::int64_t>(r) + 1), is[r % is.size()], ds[r % ds.size()],
                        ts[r % ts.size()], bs[r % bs.size()]});
    return rows;
}

// Files in `folder` whose names begin with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as one without matches.
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(entry->d_name);
    ::closedir(dir);
    return out;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class DaoTables : public ::testing::TestWithParam<Engine> {
protected:
    bool server() const { return GetParam() == Engine::Postgres; }
    // A name for a database that does not hold the table yet: a file that
    // is not there, or an empty server database.
    std::string freshName() {
        if (server()) return PgCluster::shared().uri(PgCluster::shared().createDatabase());
        // The first call in a test gives db1.db, the next db2.db; MisusesAreRefusedAndWriteNothing
        // relies on that first name.
        return dir.file("db" + std::to_string(++files) + ".db");
    }
    // The quotes keep the capital T, which PostgreSQL would otherwise fold to t. Column i has to
    // be bigint there to hold the 64-bit extremes.
    std::string tableSql() const {
        return server() ? "CREATE TABLE \"T\" (k integer, i bigint, d double precision, t text, b bytea)"
                        : "CREATE TABLE \"T\" (k INTEGER, i INTEGER, d REAL, t TEXT, b BLOB)";
    }
    // A database holding table T with `rows`, written by a load.
    std::string databaseWith(const Rows& rows) {
        const std::string name = freshName();
        CDaoDatabase db;
        // Creating the table and filling it both belong to the load, so BeginLoad comes before
        // them and nothing stands under the name until CommitLoad.
        db.OpenNew(name);
        db.BeginLoad();
        db.ExecuteInLoad(tableSql());
        db.AppendRows("T", COLUMNS, rows);
        db.CommitLoad();
        return name;
    }
    Rows read(CDaoDatabase& db, std::vector<long long>* counts = nullptr) {
        Rows rows;
        // The first callback receives the row counts, one per table asked for; the second receives
        // the rows and returns true to go on. Ordering by k makes the result comparable with rows
        // listed by key.
        db.ReadTables({{.table = "T", .columns = COLUMNS, .orderColumn = "k"}},
                      [&](const std::vector<long long>& n) {
                          if (counts) *counts = n;
                      },
                      [&](std::size_t, const std::vector<DaoValue>& row) {
                          rows.push_back(row);
                          return true;
                      });
        return rows;
    }
    Rows read(const std::string& name) {
        CDaoDatabase db;
        // A connection of its own sees what has been committed, not what the caller's load still
        // holds open.
        db.Open(name, {.readOnly = true});
        return read(db);
    }

    TempDir dir;
    int files = 0;
};

TEST_P(DaoTables, ALoadedTableReadsBackWithEveryValueItsTypeAndBits) {
    Rows rows = edgeRows();
    // NaN has no place in SQLite, which stores NULL for it.
    if (server()) rows.push_back({integer(99), null(), real(std::nan("")), null(), null()});
    const std::string name = databaseWith(rows);
    CDaoDatabase db;
    db.Open(name, {.readOnly = true});
    std::vector<long long> counts;
    // The NaN row has key 99, so the order by k puts it last, where it also stands in `rows`.
    expectSameRows(read(db, &counts), rows);
    EXPECT_EQ(counts, std::vector<long long>{static_cast<long long>(rows.size())});
    EXPECT_EQ(db.GetTableColumns("T"), COLUMNS);
    // Asking for the columns of a table that is not there gives an empty list, not an error.
    EXPECT_TRUE(db.GetTableColumns("Missing").empty());
}

TEST_P(DaoTables, ANewDatabaseAppearsUnderItsNameOnlyWhenItsLoadCommits) {
    const std::string name = freshName();
    // With SQLite the load goes to a file beside the target whose name starts with the target's
    // file name and ".partial-". The substr removes the folder and the slash, leaving for example
    // "db1.db.partial-".
    const std::string partial = server() ? "" : name.substr(dir.path().size() + 1) + ".partial-";
    {
        CDaoDatabase db;
        db.OpenNew(name);
        db.BeginLoad();
        db.ExecuteInLoad(tableSql());
        db.AppendRows("T", COLUMNS, edgeRows());
        if (!server()) {
            EXPECT_FALSE(exists(name));
            EXPECT_EQ(filesStartingWith(dir.path(), partial).size(), 1u);
        } else {
            // A server database is there from the start, so what must stay hidden is the table:
            // PostgreSQL keeps a CREATE TABLE inside its transaction until the commit.
            CDaoDatabase other;
            other.Open(name, {.readOnly = true});
            EXPECT_TRUE(other.GetTableColumns("T").empty()) << "another session sees the load before its commit";
        }
        // Closed without a commit: nothing is left.
    }
    if (!server()) {
        EXPECT_FALSE(exists(name));
        EXPECT_TRUE(filesStartingWith(dir.path(), partial).empty());
    }
    // The name is free again after the abandoned load. The rollback has to undo the CREATE TABLE
    // as well, or the second one on the same object would fail.
    CDaoDatabase again;
    again.OpenNew(name);
    again.BeginLoad();
    again.ExecuteInLoad(tableSql());
    again.AppendRows("T", COLUMNS, edgeRows());
    again.RollbackLoad();
    again.BeginLoad();
    again.ExecuteInLoad(tableSql());
    again.AppendRows("T", COLUMNS, edgeRows());
    again.CommitLoad();
    if (!server()) {
        EXPECT_FALSE(again.IsOpen()) << "a new file is closed once in place";
        EXPECT_TRUE(filesStartingWith(dir.path(), partial).empty());
    }
    expectSameRows(read(name), edgeRows());
}

TEST_P(DaoTables, ALoadIntoADatabaseCommitsWholeOrLeavesItAsItWas) {
    const Rows before = edgeRows();
    const std::string name = databaseWith(before);
    const Rows after = {{integer(1), integer(7), real(0.5), text("kg"), null()}};
    CDaoDatabase db;
    db.Open(name);
    // A failure part way: the rows removed come back.
    db.BeginLoad();
    // ClearTable returns the number of rows it removed.
    EXPECT_EQ(db.ClearTable("T"), static_cast<long long>(before.size()));
    db.AppendRows("T", COLUMNS, after);
    // By now the old rows are removed and a new one is added within the open load, and the
    // rollback has to take back both.
    const CDaoErrorInfo error = thrownError([&] { db.AppendRows("T", {"k", "missing"}, {{integer(1), integer(2)}}); });
    EXPECT_NE(error.m_strDescription.toUtf8().find("missing"), std::string::npos) << error.m_strDescription.toUtf8();
    db.RollbackLoad();
    expectSameRows(read(name), before);
    // Done whole.
    db.BeginLoad();
    // The full count again shows that the rolled back load left nothing behind on this connection
    // either.
    EXPECT_EQ(db.ClearTable("T"), static_cast<long long>(before.size()));
    db.AppendRows("T", COLUMNS, after);
    db.CommitLoad();
    // Unlike a new SQLite file, a database that was already there stays open after the commit.
    EXPECT_TRUE(db.IsOpen());
    expectSameRows(read(name), after);
}

TEST_P(DaoTables, MisusesAreRefusedAndWriteNothing) {
    const std::string name = databaseWith(edgeRows());
    CDaoDatabase db;
    if (!server()) {
        // A new database never takes the name of something there.
        EXPECT_EQ(thrownError([&] { db.OpenNew(name); }).m_lErrorCode, DAO_ERR_EXISTS);
        // The refusal comes before a partial file is left in the folder. The one freshName call of
        // this test, inside databaseWith, gave the name db1.db.
        EXPECT_TRUE(filesStartingWith(dir.path(), "db1.db.partial-").empty());
    }
    db.Open(name);
    // Without an open load both appending and committing are refused, even when there are no rows
    // to append.
    EXPECT_EQ(thrownError([&] { db.AppendRows("T", COLUMNS, {}); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    EXPECT_EQ(thrownError([&] { db.CommitLoad(); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    db.BeginLoad();
    // Loads do not nest, and a row needs a value for each column named: here one value stands
    // against five.
    EXPECT_EQ(thrownError([&] { db.BeginLoad(); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    EXPECT_EQ(thrownError([&] { db.AppendRows("T", COLUMNS, {{integer(1)}}); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    // Closing with the load still open abandons it, and the rows are as they were.
    db.Close();
    expectSameRows(read(name), edgeRows());
    // A reader that stops early reads no more.
    db.Open(name);
    int seen = 0;
    // The callback answers true for the first row and false for the second, so it is called twice
    // although the table holds 8 rows.
    db.ReadTables({{.table = "T", .columns = {"k"}, .orderColumn = "k"}}, [](const std::vector<long long>&) {},
                  [&](std::size_t, const std::vector<DaoValue>&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    // A missing table or column fails before anything is counted.
    bool counted = false;
    // In the first of the two reads T is fine and only U is missing, so every table has to be
    // checked before the first is counted.
    const auto countOnly = [&](const std::vector<long long>&) { counted = true; };
    const auto none = [](std::size_t, const std::vector<DaoValue>&) { return true; };
    thrownError([&] { db.ReadTables({{.table = "T", .columns = {"k"}}, {.table = "U", .columns = {"k"}}}, countOnly, none); });
    thrownError([&] { db.ReadTables({{.table = "T", .columns = {"k", "nope"}}}, countOnly, none); });
    EXPECT_FALSE(counted);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, DaoTables, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             // The suffix makes a failing test name its engine; without it gtest
                             // would number the parameters.
                             return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

// PostgreSQL's physical order changes with every rewrite: a whole read gives
// the rows by their key, rows of one key in physical order, from a schema
// named or the search path's.
TEST(PgTables, AReadGivesRowsByKeyThenPhysicalOrderFromTheSchemaNamed) {
    PgCluster& cluster = PgCluster::shared();
    const std::string database = cluster.createDatabase();
    // An UPDATE in PostgreSQL writes a new version of the row, here behind the others, so the row
    // with key 2 is out of place until the read sorts it. The two rows with key 1 show the order
    // within one key, and the NULL key shows where rows without one go.
    cluster.psql(database,
                 "CREATE TABLE \"T\" (k integer, v text); INSERT INTO \"T\" VALUES (2, 'b'), (1, 'a1'), (NULL, 'n'), "
                 "(1, 'a2'), (3, 'c'); UPDATE \"T\" SET v = 'B' WHERE k = 2; "
                 "CREATE SCHEMA kept; CREATE TABLE kept.\"T\" (k integer, v text, w text); "
                 "INSERT INTO kept.\"T\" VALUES (5, 'e', 'x')");
    CDaoDatabase db;
    db.Open(cluster.uri(database), {.readOnly = true});
    std::vector<std::string> seen;
    const auto collect = [&](std::size_t table, const std::vector<DaoValue>& row) {
        // Both tables are called T, so each row is marked with the position of its table in the
        // request.
        seen.push_back(std::to_string(table) + ":" + row[1].bytes);
        return true;
    };
    db.ReadTables({{.table = "T", .columns = {"k", "v"}, .orderColumn = "k"},
                   {.table = "T", .columns = {"k", "v"}, .orderColumn = "k", .schema = "kept"}},
                  [](const std::vector<long long>&) {}, collect);
    // PostgreSQL sorts NULL after all other values in ascending order, so "n" ends the first
    // table.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:a1", "0:a2", "0:B", "0:c", "0:n", "1:e"}));
    // The column w belongs to the copy in kept alone, so the list proves which of the two tables
    // was looked at.
    EXPECT_EQ(db.GetTableColumns("T", "kept"), (std::vector<std::string>{"k", "v", "w"}));
    EXPECT_TRUE(db.GetTableColumns("T", "nosuchschema").empty());
}

}  // namespace
}  // namespace tavrolin::test
