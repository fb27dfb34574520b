// Transactions of whole rows on both engines: what record sets add, remove
// and read in one is committed together or not at all, and other writers of
// the table wait for it while readers do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dao/Recordset.h"
#include "support/PgProject.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

// TblUOMSetDetail with every column bound, optionally one set only.
class DetailSet : public CDaoRecordset {
public:
    explicit DetailSet(CDaoDatabase* db, std::optional<std::int32_t> set = std::nullopt) : CDaoRecordset(db) {
        m_nFields = 3;
        if (set) m_strFilter = L"UOMSetID = " + CString(std::to_wstring(*set));
    }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[UOMSetID]", m_UOMSetID);
        DFX_Text(fx, L"[UOMType]", m_UOMType);
        DFX_Text(fx, L"[Unit]", m_Unit);
    }
    std::int32_t m_UOMSetID = 0;
    CString m_UOMType, m_Unit;
};

// One project of each engine, with two sets.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // TblUOMSetDetail in stored order, read by another program, as "id type unit" lines.
    virtual std::vector<std::string> rows() const = 0;
};

const ProjectTables TWO_SETS{.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"},
                                         {.UOMSetID = 2, .UOMType = "Length", .Unit = "ft"},
                                         {.UOMSetID = 1, .UOMType = "Mass", .Unit = "kg"}}};

class SqliteEngine : public Engine {
public:
    SqliteEngine() : m_file(TWO_SETS) {}
    std::string name() const override { return m_file.path(); }
    std::vector<std::string> rows() const override {
        std::vector<std::string> out;
        for (const auto& row : m_file.query("SELECT UOMSetID || ' ' || UOMType || ' ' || Unit FROM TblUOMSetDetail ORDER BY rowid"))
            out.push_back(std::get<std::string>(row[0].value));
        return out;
    }

private:
    ProjectFile m_file;
};

class PostgresEngine : public Engine {
public:
    PostgresEngine() : m_project(TWO_SETS) {}
    std::string name() const override { return m_project.uri(); }
    std::vector<std::string> rows() const override {
        return lines(m_project.psql(
            "SELECT \"UOMSetID\" || ' ' || \"UOMType\" || ' ' || \"Unit\" FROM \"TblUOMSetDetail\" ORDER BY ctid"));
    }

private:
    PgProject m_project;
};

class DaoTransactions : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "Sqlite")
            engine = std::make_unique<SqliteEngine>();
        else
            engine = std::make_unique<PostgresEngine>();
    }
    void open(CDaoDatabase& db, int busyTimeoutMs = 5000) const {
        DaoOpenOptions options;
        options.busyTimeoutMs = busyTimeoutMs;
        db.Open(engine->name(), options);
    }
    static void add(DetailSet& set, std::int32_t id, const wchar_t* type, const wchar_t* unit) {
        set.m_UOMSetID = id;
        set.m_UOMType = type;
        set.m_Unit = unit;
        set.AddRow();
    }
    std::unique_ptr<Engine> engine;
    const std::vector<std::string> before{"1 Length m", "2 Length ft", "1 Mass kg"};
};

TEST_P(DaoTransactions, RowsAddedAndRemovedAreSeenInsideInOrderAndCommittedTogether) {
    CDaoDatabase db;
    open(db);
    db.BeginTrans();
    DetailSet all(&db);
    add(all, 7, L"Length", L"mm");
    add(all, 7, L"Mass", L"g");
    add(all, 7, L"Énergie", L"kJ");
    DetailSet one(&db, 1);
    EXPECT_EQ(one.DeleteRows(), 2);
    std::vector<std::string> seen;
    DetailSet seven(&db, 7);
    seven.ReadRows([&] {
        seen.push_back(std::to_string(seven.m_UOMSetID) + " " + seven.m_UOMType.toUtf8() + " " + seven.m_Unit.toUtf8());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"7 Length mm", "7 Mass g", "7 Énergie kJ"}));
    // Another program sees nothing of it yet.
    EXPECT_EQ(engine->rows(), before);
    db.CommitTrans();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(engine->rows(), (std::vector<std::string>{"2 Length ft", "7 Length mm", "7 Mass g", "7 Énergie kJ"}));
}

TEST_P(DaoTransactions, RollbackCloseAndAFailedStatementEachUndoAllOfIt) {
    {
        CDaoDatabase db;
        open(db);
        db.BeginTrans();
        DetailSet all(&db);
        add(all, 7, L"Length", L"mm");
        db.Rollback();
        EXPECT_FALSE(db.InTransaction());
        db.BeginTrans();
        add(all, 8, L"Length", L"mm");
        DetailSet(&db, 1).DeleteRows();
        db.Close();  // without a commit
    }
    EXPECT_EQ(engine->rows(), before);

    // A statement that fails (a column the table lacks) ends the transaction
    // with what came before it: there is nothing left to commit.
    class WrongColumn : public DetailSet {
    public:
        using DetailSet::DetailSet;
        void DoFieldExchange(CDaoFieldExchange* fx) override { DFX_Long(fx, L"[NoSuchColumn]", m_UOMSetID); }
    };
    CDaoDatabase db;
    open(db);
    db.BeginTrans();
    DetailSet all(&db);
    add(all, 9, L"Length", L"mm");
    WrongColumn wrong(&db);
    const CDaoErrorInfo failed = thrownError([&] { wrong.AddRow(); });
    EXPECT_NE(failed.m_strDescription.find(L"nothing of it was written"), CString::npos) << failed.m_strDescription.toUtf8();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(thrownError([&] { db.CommitTrans(); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    db.Close();
    EXPECT_EQ(engine->rows(), before);
}

TEST_P(DaoTransactions, AnotherWriterWaitsForItAndIsToldBusyWhileReadersGoOn) {
    CDaoDatabase db;
    open(db);
    db.BeginTrans();
    DetailSet all(&db);
    add(all, 7, L"Length", L"mm");

    CDaoDatabase other;
    open(other, 100);
    // A reader sees the rows as committed.
    DetailSet reader(&other);
    reader.Open();
    int rows = 0;
    for (; !reader.IsEOF(); reader.MoveNext()) ++rows;
    reader.Close();
    EXPECT_EQ(rows, 3);
    // A writer of the table waits its busy timeout, then is refused.
    EXPECT_EQ(thrownError([&] {
                  other.BeginTrans();
                  DetailSet theirs(&other);
                  add(theirs, 8, L"Length", L"ft");
              }).m_lErrorCode,
              DAO_ERR_BUSY);
    other.Rollback();
    db.CommitTrans();
    // Once it is done, the other writer goes ahead.
    other.BeginTrans();
    DetailSet theirs(&other);
    add(theirs, 8, L"Length", L"ft");
    other.CommitTrans();
    EXPECT_EQ(engine->rows().size(), 5u);
}

TEST_P(DaoTransactions, OtherWritesAreRefusedWhileItIsOpenAndWholeRowWritesOutsideOne) {
    CDaoDatabase db;
    open(db);
    // Outside a transaction whole-row writes are refused.
    DetailSet all(&db);
    EXPECT_EQ(thrownError([&] { add(all, 7, L"Length", L"mm"); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    db.BeginTrans();
    EXPECT_EQ(thrownError([&] { db.BeginTrans(); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    EXPECT_EQ(thrownError([&] { db.Execute("SELECT 1"); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    DetailSet walk(&db);
    walk.Open();
    walk.Edit();
    walk.m_Unit = L"cm";
    EXPECT_EQ(thrownError([&] { walk.Update(); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    walk.Close();
    db.Rollback();
    walk.Open();
    walk.Edit();
    walk.m_Unit = L"cm";
    walk.Update();
    walk.Close();
    db.Close();
    // (On PostgreSQL the rewritten row moves to the end of the table.)
    const std::vector<std::string> after = engine->rows();
    EXPECT_NE(std::find(after.begin(), after.end(), "1 Length cm"), after.end());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, DaoTransactions, ::testing::Values("Sqlite", "Postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavrolin::test
