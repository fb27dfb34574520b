// Loads into PostgreSQL, whose rows stream into one COPY per table across
// many appends: values the binary form carries and values only the text form
// does keep their rows' order and store as the text form always stored them,
// and a refusal anywhere in the stream (a trigger, a constraint, a value out
// of range, text that is not UTF-8, a deferred key at commit, a lost
// connection) fails the load with the server's words and stores nothing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "support/Command.h"
#include "support/PgCluster.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

DaoValue integer(std::int64_t v) { return {.type = DaoValue::Type::Integer, .integer = v}; }
DaoValue real(double v) { return {.type = DaoValue::Type::Real, .real = v}; }
DaoValue text(std::string v) { return {.type = DaoValue::Type::Text, .bytes = std::move(v)}; }
DaoValue blob(std::string v) { return {.type = DaoValue::Type::Blob, .bytes = std::move(v)}; }

using Rows = std::vector<std::vector<DaoValue>>;

const std::vector<std::string> COLUMNS = {"k", "i", "d", "t", "b", "n"};
constexpr int APPENDS = 6, ROWS_EACH = 1000;

// A database with table T and two rows of its own; its URI.
struct Target {
    std::string name = PgCluster::shared().createDatabase();
    std::string uri = PgCluster::shared().uri(name);
    Target() {
        psql("CREATE TABLE \"T\" (k integer, i integer, d double precision, t text, b bytea, n numeric); "
             "INSERT INTO \"T\" (k, t) VALUES (-1, 'before'), (-2, 'before')");
    }
    std::string psql(const std::string& sql) const { return PgCluster::shared().psql(name, sql); }
    std::string rows() const { return psql("SELECT k, t FROM \"T\" ORDER BY k"); }
};

// The rows of append `a`: keys a * ROWS_EACH + 1, ..., each value one that
// the binary form carries.
Rows append(int a) {
    Rows rows;
    for (int r = 1; r <= ROWS_EACH; ++r) {
        const std::int64_t k = static_cast<std::int64_t>(a) * ROWS_EACH + r;
        rows.push_back({integer(k), integer(k % 2 == 0 ? INT32_MIN : INT32_MAX), real(k / 3.0),
                        text("Zähler\t\\" + std::to_string(k)), blob(std::string("\0\xff", 2)), DaoValue{}});
    }
    return rows;
}

std::string describe(const CDaoErrorInfo& e) { return e.m_strDescription.toUtf8(); }

TEST(PgLoads, AppendsOfEveryKindOfValueKeepTheirOrderAndStoreWhatTheTextFormStores) {
    const Target target;
    std::vector<Rows> appends;
    for (int a = 0; a < APPENDS; ++a) appends.push_back(append(a));
    // Values that only the text form carries, each in an append of its own
    // between appends that go in the binary form: the server reads them.
    appends[1][10][5] = real(1.5);      // into numeric
    appends[3][20][1] = text("12");     // text into integer
    appends[3][21][4] = text("\\x41");  // text into bytea, in its hex form
    appends[5][999][3] = real(0.1);     // a real into text, in its shortest form
    // An integer into double precision, rounded as the server rounds its text.
    appends[4][0][2] = integer((std::int64_t{1} << 53) + 1);
    {
        CDaoDatabase db;
        db.Open(target.uri);
        db.BeginLoad();
        for (const Rows& rows : appends) db.AppendRows("T", COLUMNS, rows);
        db.CommitLoad();
    }
    EXPECT_EQ(target.psql("SELECT count(*), min(k), max(k) FROM \"T\" WHERE k > 0"), "6000\t1\t6000\n");
    EXPECT_EQ(target.psql("SELECT k, i, encode(b, 'hex'), n, d = 9007199254740992 FROM \"T\" WHERE k IN (1011, 3021, "
                          "3022, 4001) ORDER BY k"),
              "1011\t2147483647\t00ff\t1.5\tf\n"
              "3021\t12\t00ff\t<NULL>\tf\n"
              "3022\t-2147483648\t41\t<NULL>\tf\n"
              "4001\t2147483647\t00ff\t<NULL>\tt\n");
    EXPECT_EQ(target.psql("SELECT count(*) FROM \"T\" WHERE t = 'Zähler' || chr(9) || '\\' || k"), "5999\n");
    EXPECT_EQ(target.psql("SELECT t FROM \"T\" WHERE k = 6000"), "0.1\n");
    // Read back, every double is the one appended, bit for bit, in order.
    CDaoDatabase db;
    db.Open(target.uri, {.readOnly = true});
    std::int64_t expected = 1;
    db.ReadTables({{.table = "T", .columns = {"k", "d"}, .orderColumn = "k"}}, [](const std::vector<long long>&) {},
                  [&](std::size_t, const std::vector<DaoValue>& row) {
                      if (row[0].integer < 0) return true;
                      EXPECT_EQ(row[0].integer, expected);
                      const DaoValue& want = appends[(expected - 1) / ROWS_EACH][(expected - 1) % ROWS_EACH][2];
                      const double d = want.type == DaoValue::Type::Real ? want.real : static_cast<double>(want.integer);
                      EXPECT_EQ(std::memcmp(&row[1].real, &d, sizeof d), 0) << "k " << expected;
                      ++expected;
                      return true;
                  });
    EXPECT_EQ(expected, APPENDS * ROWS_EACH + 1);

    // A table that the load itself changes takes its rows in its new types.
    {
        CDaoDatabase again;
        again.Open(target.uri);
        again.BeginLoad();
        again.AppendRows("T", COLUMNS, {append(7)[0]});
        again.ExecuteInLoad("ALTER TABLE \"T\" ALTER COLUMN t TYPE integer USING NULL, ALTER COLUMN d TYPE numeric");
        std::vector<DaoValue> row = append(7)[1];
        row[3] = integer(-7);
        again.AppendRows("T", COLUMNS, {row});
        again.CommitLoad();
    }
    EXPECT_EQ(target.psql("SELECT k, d, t FROM \"T\" WHERE k > 7001"), "7002\t2334\t-7\n");
}

// COPY needs no right to read the table: a role that may only insert loads.
TEST(PgLoads, ARoleThatMayOnlyInsertLoadsItsRows) {
    const Target target;
    const std::string role = "loader_" + target.name, password = "pw_" + target.name;
    target.psql("CREATE ROLE \"" + role + "\" LOGIN PASSWORD '" + password + "'; GRANT INSERT ON \"T\" TO \"" + role +
                "\"");
    CDaoDatabase db;
    db.Open("postgresql:///" + target.name + "?host=" + PgCluster::shared().socketDir() + "&user=" + role +
            "&password=" + password);
    db.BeginLoad();
    db.AppendRows("T", COLUMNS, append(0));
    db.CommitLoad();
    EXPECT_EQ(target.psql("SELECT count(*), bool_and(d = k / 3.0::float8) FROM \"T\" WHERE k > 0"), "1000\tt\n");
    target.psql("DROP OWNED BY \"" + role + "\"; DROP ROLE \"" + role + "\"");
}

TEST(PgLoads, ARefusalAnywhereInTheStreamFailsTheLoadWithTheServersWordsAndStoresNothing) {
    const char* refuseAt =
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.k = %d THEN "
        "RAISE EXCEPTION 'row %% refused', NEW.k; END IF; RETURN NEW; END $$; "
        "CREATE TRIGGER refuse BEFORE INSERT ON \"T\" FOR EACH ROW EXECUTE FUNCTION refuse()";
    const auto trigger = [&](int k) {
        char sql[512];
        std::snprintf(sql, sizeof sql, refuseAt, k);
        return std::string(sql);
    };
    struct Case {
        const char* name;
        std::string setup;                   // run on the database first
        std::function<void(std::vector<Rows>&)> change;
        const char* expected;                // in the failure
        bool loseConnection = false;         // the load's session is ended after two appends
    };
    const auto none = [](std::vector<Rows>&) {};
    const Case cases[] = {
        {"a trigger at the first row", trigger(1), none, "row 1 refused"},
        {"a trigger in the middle of the stream", trigger(2500), none, "row 2500 refused"},
        {"a trigger at the last row, as the COPY ends", trigger(APPENDS * ROWS_EACH), none, "row 6000 refused"},
        {"a check constraint", "ALTER TABLE \"T\" ADD CHECK (k <> 3333)", none, "violates check constraint"},
        {"a deferred unique key, at commit", "ALTER TABLE \"T\" ADD UNIQUE (k) DEFERRABLE INITIALLY DEFERRED",
         [](std::vector<Rows>& a) { a[4][7][0] = integer(12); }, "duplicate key value violates unique constraint"},
        {"an integer beyond the column's range", "", [](std::vector<Rows>& a) { a[2][5][1] = integer(INT64_C(1) << 40); },
         "out of range for type integer"},
        {"text that is not UTF-8", "", [](std::vector<Rows>& a) { a[3][9][3] = text("\xb5m"); },
         "invalid byte sequence for encoding \"UTF8\""},
        {"a lost connection", "", none, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Target target;
        if (!c.setup.empty()) target.psql(c.setup);
        const std::string before = target.rows();
        std::vector<Rows> appends;
        for (int a = 0; a < APPENDS; ++a) appends.push_back(append(a));
        c.change(appends);
        CDaoDatabase db;
        db.Open(target.uri);
        const CDaoErrorInfo error = thrownError([&] {
            db.BeginLoad();
            for (int a = 0; a < APPENDS; ++a) {
                db.AppendRows("T", COLUMNS, appends[a]);
                if (c.loseConnection && a == 1)
                    target.psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND application_name = 'tavrolin'");
            }
            db.CommitLoad();
        });
        EXPECT_NE(describe(error).find(c.expected), std::string::npos) << describe(error);
        EXPECT_NE(describe(error).find("SQLSTATE"), std::string::npos) << describe(error);
        db.RollbackLoad();
        db.Close();
        EXPECT_EQ(target.rows(), before);
    }
}

// A copy into a server whose tables another program's triggers guard: the
// refusal of a row of the last table, which the server tells as its COPY
// ends, fails the copy with the server's words and leaves no project table.
TEST(PgLoads, ACopyThatTheServerRefusesAtItsLastRowLeavesNoProjectTable) {
    TempDir dir;
    const std::string project = dir.file("project.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    const std::string name = PgCluster::shared().createDatabase();
    const PgCluster& cluster = PgCluster::shared();
    // Each new "TblUOMSetDetail" gets a trigger that refuses its rows.
    cluster.psql(name,
                 "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "RAISE EXCEPTION 'unit % refused', NEW.\"Unit\"; END $$; "
                 "CREATE FUNCTION guard() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF to_regclass('\"TblUOMSetDetail\"') IS NOT NULL AND NOT EXISTS (SELECT 1 FROM pg_trigger WHERE "
                 "tgname = 'refuse') THEN CREATE TRIGGER refuse BEFORE INSERT ON \"TblUOMSetDetail\" FOR EACH ROW "
                 "EXECUTE FUNCTION refuse(); END IF; END $$; "
                 "CREATE EVENT TRIGGER guard ON ddl_command_end WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION guard()");
    const CommandResult r = runTavrolin({"copy", project, cluster.uri(name)});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(" refused (SQLSTATE P0001)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the server rolled the load back"), std::string::npos) << r.err;
    EXPECT_EQ(cluster.psql(name, "SELECT count(*) FROM pg_class WHERE relname LIKE 'Tbl%'"), "0\n");
}

}  // namespace
}  // namespace tavrolin::test
