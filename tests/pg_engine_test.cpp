// The PostgreSQL engine on a real server that the suite starts: walks,
// finds, rewrites, the type mapping, connection failures and passwords.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

#include "platform/dao/postgres/PostgresEngine.h"
#include "records/FieldLibrarySet.h"
#include "support/PgProject.h"
#include "tavrolin/Database.h"

namespace tavrolin::test {
namespace {

// --- Walking and writing -----------------------------------------------------

TEST(PgEngineWalk, SeesEveryRowOnceAcrossBatchesWhileRewritingThem) {
    // More rows than one batch reads or one statement writes, in a table
    // without any key or index.
    ProjectTables tables;
    // Rows go in by ascending FieldID, so the physical order of the fresh table is the id order
    // that the check by position below relies on.
    for (int i = 1; i <= 2500; ++i) tables.fieldData.push_back({.FieldID = i, .UOM = "kg"});
    PgProject project(tables, false);

    CDaoDatabase db;
    db.Open(project.uri());
    FieldDataTestSet set(&db);
    set.Open();
    std::vector<std::int32_t> seen;
    for (; !set.IsEOF(); set.MoveNext()) {
        // An UPDATE in PostgreSQL stores a new version of the row, often further on in the table.
        // A walk that met its own writes would record an id twice, and the list would grow past
        // 2500.
        seen.push_back(set.m_FieldID);
        set.Edit();
        set.m_UOM = L"lb";
        // Each row gets a value of its own, such as 3.5 for row 7, so an update that lands on the
        // wrong row shows. Halves are exact in a double, which lets the test compare with plain
        // equality.
        set.m_DoubleValue = set.m_FieldID * 0.5;
        set.Update();
    }
    ASSERT_EQ(seen.size(), 2500u);
    // Position i must hold id i + 1, so this checks order as well as completeness: one skipped or
    // repeated row shifts the ids after it.
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<std::int32_t>(i + 1));
    // Updates may still wait in a batch at this point. The set and the database are closed first
    // so that the read below, which goes through the project and not through db, finds them all
    // committed.
    set.Close();
    db.Close();

    // Sorted by the helper because rewritten rows need not stand in id order any more.
    const std::vector<FieldDataRow> after = sortedRows(project.fieldData());
    ASSERT_EQ(after.size(), 2500u);
    for (const FieldDataRow& row : after) {
        EXPECT_EQ(row.UOM, "lb");
        EXPECT_EQ(row.DoubleValue, *row.FieldID * 0.5);
    }
}

TEST(PgEngineWalk, ARunThatSharesTheServerWithOthersWritesThroughItsShareOfSessions) {
    // Four runs at once share the four writing sessions a run may open: each
    // writes through one, beside the session its walk reads through.
    ProjectTables tables;
    for (int i = 1; i <= 30000; ++i) tables.fieldData.push_back({.FieldID = i, .UOM = "kg"});
    PgProject project(tables, false);
    CDaoDatabase db;
    // With four runs at once the share is 4 / 4 = 1 writing session, the figure the expected peak
    // below is built on.
    db.Open(project.uri(), {.runsAtOnce = 4});
    FieldDataTestSet set(&db);
    set.Open();
    int most = 0;
    for (; !set.IsEOF(); set.MoveNext()) {
        set.Edit();
        set.m_UOM = L"lb";
        set.Update();
        // Sampled at every 1000th id, 30 times in all, since each sample is a query of its own.
        // The query leaves out its own session by pg_backend_pid() and the sessions of other
        // databases on the server by datname. Keeping the highest count means that one moment with
        // too many sessions is enough to fail the test.
        if (set.m_FieldID % 1000 == 0)
            most = std::max(most, std::stoi(project.psql("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                         "current_database() AND pid <> pg_backend_pid()")));
    }
    set.Close();
    db.Close();
    // One session reads the walk and one writes. A run that took more than its share of writers
    // would raise the peak above 2.
    EXPECT_EQ(most, 2);
    for (const FieldDataRow& row : project.fieldData()) EXPECT_EQ(row.UOM, "lb");
}

TEST(PgEngineWalk, AWalkAgainSeesTheRowsRewrittenAndTwoUpdatesOfOneRowBothLand) {
    PgProject project({.fieldData = {{.FieldID = 1, .UOM = "kg"}, {.FieldID = 2, .UOM = "kg"}}}, false);
    CDaoDatabase db;
    db.Open(project.uri());
    FieldDataTestSet set(&db);
    set.Open();
    // Open has put the set on the first row, FieldID 1, and there is no move between the two
    // updates, so both are meant for that row.
    set.Edit();
    set.m_UOM = L"g";
    set.Update();
    // The first update gives the row a new physical version, and the table has no key to find it
    // by. This second one must build on that version: written over the row as the walk first read
    // it, it would lose the unit g.
    set.Edit();
    set.m_LongValue = 5;
    set.Update();
    // A walk started again sees what was written, in the table's physical
    // order now, where a rewritten row may have moved.
    set.MoveFirst();
    // Keyed by FieldID so that the checks do not depend on which of the two rows the second walk
    // meets first.
    std::map<std::int32_t, std::pair<CString, std::int32_t>> seen;
    for (; !set.IsEOF(); set.MoveNext()) seen[set.m_FieldID] = {set.m_UOM, set.m_LongValue};
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, L"g");
    EXPECT_EQ(seen[1].second, 5);
    EXPECT_EQ(seen[2].first, L"kg");
    set.Close();
    db.Close();
    const auto rows = sortedRows(project.fieldData());
    EXPECT_EQ(rows[0].UOM, "g");
    EXPECT_EQ(rows[0].LongValue, 5);
    EXPECT_EQ(rows[1].UOM, "kg");
}

TEST(PgEngineWalk, ARowUpdatedAgainAfterItsFirstUpdateWentToTheServerTakesBoth) {
    // One set stands on row 1 and rewrites it; another rewrites thousands of
    // rows, so that the first update goes to the server in its batch (and
    // the group writes through more than one session); then row 1 is
    // rewritten again, from the version the group wrote. The second update
    // comes in batches of either parity.
    for (const int rows : {4000, 5000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        ProjectTables tables;
        for (int i = 1; i <= rows; ++i) tables.fieldData.push_back({.FieldID = i, .UOM = "kg"});
        PgProject project(tables, false);
        CDaoDatabase db;
        db.Open(project.uri());
        // Both sets belong to one database object, so their updates count together in
        // CommittedWriteCount.
        FieldDataTestSet first(&db), others(&db);
        first.Open();
        others.Open();
        // The rest of the test needs this set to stand on row 1; it is not moved again before it
        // is closed.
        ASSERT_EQ(first.m_FieldID, 1);
        first.Edit();
        first.m_UOM = L"g";
        first.Update();
        for (; !others.IsEOF(); others.MoveNext()) {
            // Row 1 is left to the other set. That makes the writes up to the end of this loop 1 +
            // (rows - 1) = rows, for example 1 + 3999 = 4000.
            if (others.m_FieldID == 1) continue;
            others.Edit();
            others.m_LongValue = 2;
            others.Update();
        }
        // The set still stands on the row it read at the start, although that row has been
        // replaced on the server since. This update has to add LongValue to the version that
        // already holds g.
        first.Edit();
        first.m_LongValue = 1;
        first.Update();
        // The version the group wrote is committed before it is written
        // again, so that any of the group's sessions sees it.
        EXPECT_EQ(db.CommittedWriteCount(), static_cast<std::size_t>(rows));
        first.Close();
        others.Close();
        db.Close();
        // Closing brings out the one write still waiting, the second update of row 1, so 4000 rows
        // end with 4001 committed writes.
        EXPECT_EQ(db.CommittedWriteCount(), static_cast<std::size_t>(rows + 1));
        for (const FieldDataRow& row : project.fieldData()) {
            if (*row.FieldID == 1) {
                EXPECT_EQ(row.UOM, "g");
                EXPECT_EQ(row.LongValue, 1);
            } else {
                EXPECT_EQ(row.LongValue, 2) << *row.FieldID;
            }
        }
    }
}

TEST(PgEngineFind, FindsTheFirstRowOfAValueWithOrWithoutAnIndexAndStaysPutOtherwise) {
    // FieldTypeID 3 occurs twice. An index does not promise to return equal keys in table order,
    // so the run with indexes checks that the row holding Length is still the one found, not the
    // one holding second.
    for (bool indexes : {true, false}) {
        PgProject project({.fieldLibrary = {{.FieldTypeID = 3, .UOMBasis = "Length"},
                                            {.FieldTypeID = 4, .UOMBasis = "Flow Rate"},
                                            {.FieldTypeID = 3, .UOMBasis = "second"}}},
                          indexes);
        CDaoDatabase db;
        db.Open(project.uri());
        CFieldLibrarySet set(&db);
        set.Open();
        EXPECT_TRUE(set.FindFirst(L"[FieldTypeID] = 4"));
        EXPECT_EQ(set.m_UOMBasis, L"Flow Rate");
        // A find without a match returns false and leaves the set on its row, so the fields keep
        // the values of the last row found.
        EXPECT_FALSE(set.FindFirst(L"[FieldTypeID] = 9"));
        EXPECT_EQ(set.m_UOMBasis, L"Flow Rate");
        // The set stands on the second row here. A search going forward from there would reach
        // second; getting Length shows that FindFirst searches from the start of the table.
        EXPECT_TRUE(set.FindFirst(L"[FieldTypeID] = 3"));
        EXPECT_EQ(set.m_UOMBasis, L"Length");
        // The walk goes on after the row found.
        set.MoveNext();
        EXPECT_EQ(set.m_UOMBasis, L"Flow Rate");
    }
}

TEST(PgEngineChecks, GroupedCountsComeInTheSameOrderAsOnSqlite) {
    ProjectTables tables;
    // The units mix upper and lower case, a letter outside ASCII, a null, and digits that sort as
    // text with 10 before 9. These are the values on which two servers' default orders may differ.
    const std::optional<std::string> units[] = {"b", std::nullopt, "B", "a", "é", "b", "10", "9"};
    // Sorted as numbers these run -1, 2, 9, 10, 100, which text order would not give. The unit b
    // is paired once with 10 and once with 9, so UOM alone gives 7 groups, LongValue alone 6, and
    // both columns together 8.
    const std::optional<std::int64_t> longs[] = {10, 9, std::nullopt, -1, 10, 9, 100, 2};
    for (int i = 0; i < 8; ++i) tables.fieldData.push_back({.FieldID = i, .LongValue = longs[i], .UOM = units[i]});
    ProjectFile file(tables);
    PgProject project(tables, false);
    // The same code runs against either engine; the name passed to Open is the one difference. The
    // result is a list and not a map, so comparing two results also compares the order of the
    // groups.
    const auto groups = [](const std::string& name, const std::vector<CString>& columns) {
        CDaoDatabase db;
        db.Open(name);
        FieldDataTestSet set(&db);
        std::vector<std::pair<std::vector<std::optional<std::string>>, long long>> out;
        for (const CDaoGroup& g : set.CountGroups(columns)) {
            std::vector<std::optional<std::string>> values;
            // A null stays an empty optional, so that it cannot be mistaken for a group whose
            // value is an empty string.
            for (const auto& v : g.values) values.push_back(v ? std::optional<std::string>(v->toUtf8()) : std::nullopt);
            out.emplace_back(values, g.count);
        }
        return out;
    };
    for (const std::vector<CString>& columns :
         {std::vector<CString>{L"[UOM]"}, std::vector<CString>{L"[LongValue]"}, std::vector<CString>{L"[LongValue]", L"[UOM]"}}) {
        // The SQLite result serves as the expected value, so no order is spelled out here.
        EXPECT_EQ(groups(project.uri(), columns), groups(file.path(), columns));
    }
}

// --- Types -------------------------------------------------------------------

TEST(PgEngineTypes, ColumnTypesMapFaithfullyOrAreReportedWithTableRowAndColumn) {
    // A value fits if the bound field can hold it without changing it. 2147483648 is one past the
    // 32-bit range. 9007199254740993 is 2^53 + 1, which falls between two doubles, while 2^53
    // itself fits; likewise -2^63 fits and 2^63 - 1 does not. The numeric 0.1 is accepted although
    // binary cannot hold it exactly, but the one with twenty decimals would come back as plain 0.1
    // and is refused. Text is refused even if it spells a number.
    const struct {
        const char* type;
        // Spliced into the INSERT as an SQL literal, so values that need quotes carry them here.
        const char* stored;
        const char* column;  // bound as DFX_Long (LongValue) or DFX_Double (DoubleValue)
        bool fits;
        // Unused where fits is false, because those cases end before the comparison.
        double expected;
    } cases[] = {
        {"integer", "7", "LongValue", true, 7},
        {"bigint", "2147483647", "LongValue", true, 2147483647},
        {"bigint", "2147483648", "LongValue", false, 0},
        {"smallint", "-3", "LongValue", true, -3},
        {"numeric", "12", "LongValue", true, 12},
        {"numeric", "12.5", "LongValue", false, 0},
        {"double precision", "3", "LongValue", true, 3},
        {"double precision", "0.1", "DoubleValue", true, 0.1},
        {"real", "0.1", "DoubleValue", true, static_cast<double>(0.1f)},
        {"numeric", "0.1", "DoubleValue", true, 0.1},
        {"numeric", "0.10000000000000000001", "DoubleValue", false, 0},
        {"bigint", "9007199254740993", "DoubleValue", false, 0},
        {"bigint", "9007199254740992", "DoubleValue", true, 9007199254740992.0},
        {"text", "'12'", "DoubleValue", false, 0},
        {"text", "'12'", "LongValue", false, 0},
        {"double precision", "'NaN'", "LongValue", false, 0},
        {"double precision", "'Infinity'", "DoubleValue", true, INFINITY},
        {"numeric", "'NaN'", "LongValue", false, 0},
        {"numeric", "2147483648", "LongValue", false, 0},
        {"numeric", "-2147483648", "LongValue", true, -2147483648.0},
        {"bigint", "-9223372036854775808", "DoubleValue", true, -9223372036854775808.0},
        {"bigint", "9223372036854775807", "DoubleValue", false, 0},
        {"bytea", "'\\x00'", "DoubleValue", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.stored + " as " + c.column);
        PgProject project;
        // USING NULL avoids a cast from the column's old type, which PostgreSQL does not have for
        // bytea. The value under test enters by the INSERT, after the type has changed, so it is
        // stored directly as the new type.
        project.psql(std::string("ALTER TABLE \"TblFieldData\" ALTER \"") + c.column + "\" TYPE " + c.type +
                     " USING NULL; INSERT INTO \"TblFieldData\" (\"FieldID\", \"" + c.column + "\") VALUES (1, " +
                     c.stored + ")");
        CDaoDatabase db;
        db.Open(project.uri());
        FieldDataTestSet set(&db);
        // The set-based check finds what the walk finds, in one query.
        FieldDataTestSet checker(&db);
        // The checker is not opened first: CountAndCheckRows reads the table itself and either
        // returns the number of rows or throws.
        if (c.fits) {
            EXPECT_EQ(checker.CountAndCheckRows(), 1);
        } else {
            EXPECT_EQ(thrownError([&] { checker.CountAndCheckRows(); }).m_lErrorCode, DAO_ERR_DATA_MISMATCH);
        }
        if (!c.fits) {
            // The unfit row is the table's first, and Open already reads the first row, so the
            // error comes from Open and not from a move.
            const CDaoErrorInfo error = thrownError([&] { set.Open(); });
            EXPECT_EQ(error.m_lErrorCode, DAO_ERR_DATA_MISMATCH);
            const std::string text = error.m_strDescription.toUtf8();
            EXPECT_NE(text.find("[TblFieldData]"), std::string::npos) << text;
            EXPECT_NE(text.find(c.column), std::string::npos) << text;
            EXPECT_NE(text.find("row"), std::string::npos) << text;
            continue;
        }
        set.Open();
        // Each 32-bit integer is exact in a double, so one comparison serves both columns.
        const double got = std::string(c.column) == "LongValue" ? set.m_LongValue : set.m_DoubleValue;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PgEngineTypes, TheCheckAndTheWalkNameAnUnfitRowByItsPlace) {
    PgProject project({.fieldData = {{.FieldID = 1, .LongValue = 1}, {.FieldID = 2, .LongValue = 2},
                                     {.FieldID = 3, .LongValue = 3}}},
                      false);
    // 4294967296 is 2^32, whose low 32 bits are all zero. A read that merely cut the value down
    // would yield 0 without any error.
    project.psql("ALTER TABLE \"TblFieldData\" ALTER \"LongValue\" TYPE bigint; "
                 "UPDATE \"TblFieldData\" SET \"LongValue\" = 4294967296 WHERE \"FieldID\" = 3");
    // Row 3 was rewritten by the UPDATE above and now stands last.
    CDaoDatabase db;
    db.Open(project.uri());
    FieldDataTestSet checker(&db);
    const CDaoErrorInfo checked = thrownError([&] { checker.CountAndCheckRows(); });
    // The checks that count groups in the same read name it alike.
    std::vector<CDaoGroup> groups;
    const CDaoErrorInfo checkedInOrder = thrownError([&] { checker.CountAndCheckRows({L"[UOM]"}, groups); });
    // A visitor that drops the groups: passing it instead of a vector selects the overload that
    // hands groups over one by one, and here only the error matters.
    struct : CDaoGroupVisitor {
        void visit(const std::vector<std::optional<std::string_view>>&, long long) override {}
    } ignore;
    const CDaoErrorInfo checkedUnordered = thrownError([&] { checker.CountAndCheckRows({L"[UOM]"}, ignore); });
    FieldDataTestSet set(&db);
    // Open reads row 1 and the first move row 2, both of which fit. The walk reports the bad row
    // on reaching it, whereas the checks above fail in a single call.
    set.Open();
    set.MoveNext();
    const CDaoErrorInfo walked = thrownError([&] { set.MoveNext(); });
    // The whole descriptions are compared, so the place, the column and the wording must agree
    // between the walk and all three checks.
    EXPECT_EQ(checked.m_strDescription, walked.m_strDescription);
    EXPECT_EQ(checkedInOrder.m_strDescription, walked.m_strDescription);
    EXPECT_EQ(checkedUnordered.m_strDescription, walked.m_strDescription);
    // A failed check leaves the caller's vector empty rather than partly filled.
    EXPECT_TRUE(groups.empty());
    EXPECT_NE(walked.m_strDescription.find(L"row id 3, column [LongValue]"), CString::npos)
        << walked.m_strDescription.toUtf8();
}

TEST(PgEngineTypes, WritesLandInEveryColumnTypeAsTheTypeHoldsThem) {
    const struct {
        const char* column;
        const char* type;
        double written;  // through DFX_Double (DoubleValue) or DFX_Long (LongValue)
        // The text shows what the column type made of the number: numeric(12,3) pads 2.5 to 2.500,
        // and plain numeric holds 0.1 instead of the long binary expansion of the double.
        const char* stored;  // as psql shows it
    } cases[] = {
        {"DoubleValue", "double precision", 0.1, "0.1"},
        {"DoubleValue", "numeric", 0.1, "0.1"},
        {"DoubleValue", "numeric(12,3)", 2.5, "2.500"},
        {"DoubleValue", "real", 0.5, "0.5"},
        {"DoubleValue", "double precision", 1e35, "1e+35"},
        {"LongValue", "bigint", -7, "-7"},
        {"LongValue", "smallint", 300, "300"},
        {"LongValue", "numeric", 2147483647, "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.type);
        PgProject project({.fieldData = {{.FieldID = 1, .UOM = "x"}}}, false);
        project.psql(std::string("ALTER TABLE \"TblFieldData\" ALTER \"") + c.column + "\" TYPE " + c.type);
        CDaoDatabase db;
        db.Open(project.uri());
        FieldDataTestSet set(&db);
        set.Open();
        set.Edit();
        if (std::string(c.column) == "LongValue")
            set.m_LongValue = static_cast<std::int32_t>(c.written);
        else
            set.m_DoubleValue = c.written;
        // Changing a text column in the same update checks that the altered column's type does not
        // disturb its neighbour.
        set.m_UOM = L"y";
        set.Update();
        set.Close();
        db.Close();
        EXPECT_EQ(project.psql(std::string("SELECT \"") + c.column + "\", \"UOM\" FROM \"TblFieldData\""),
                  std::string(c.stored) + "\ty\n");
    }
}

TEST(PgEngineTypes, TextWithQuotesAndCommentsComesBackUnchanged) {
    // Holds what could end or alter an SQL literal (quote, semicolon, comment dashes, backslash)
    // and what has meaning inside a PostgreSQL array literal (braces, comma, double quote), with a
    // non-ASCII letter at the end.
    const std::string nasty = "kg'); -- ; DROP TABLE \"TblFieldData\"; \\ \" {x,y} é";
    PgProject project({.fieldData = {{.FieldID = 1, .UOM = "kg", .StringValue = nasty}}}, false);
    CDaoDatabase db;
    db.Open(project.uri());
    FieldDataTestSet set(&db);
    set.Open();
    EXPECT_EQ(set.m_StringValue.toUtf8(), nasty);
    set.Edit();
    // The text read from StringValue goes back through UOM, so reading and writing are both
    // covered. StringValue is not edited and must survive the update as it was.
    set.m_UOM = CString::fromUtf8(nasty);
    set.Update();
    set.Close();
    db.Close();
    const auto rows = project.fieldData();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UOM, nasty);
    EXPECT_EQ(rows[0].StringValue, nasty);
}

// --- Backups -------------------------------------------------------------------

TEST(PgEngineBackup, ASchemaThatExistsOrANameTheServerWouldCutIsRefusedBeforeAnything) {
    PgProject project({.fieldData = {{.FieldID = 1, .UOM = "kg"}}}, false);
    CDaoDatabase db;
    db.Open(project.uri());
    // A backup is a schema of this name holding copies of the tables, as the query on the longest
    // name below shows.
    db.BackupTo("kept");
    // In the words of a backup file that exists.
    const CDaoErrorInfo exists = thrownError([&] { db.BackupTo("kept"); });
    EXPECT_EQ(exists.m_lErrorCode, DAO_ERR_EXISTS);
    EXPECT_NE(exists.m_strDescription.find(L"exists already; choose a new name or remove it"), CString::npos)
        << exists.m_strDescription.toUtf8();

    // Names are cut by the server past max_identifier_length bytes (63):
    // such a backup would not be where it was asked for.
    const std::string longest(63, 'b');
    const struct {
        std::string name;
        bool taken;
    } cases[] = {{longest, true}, {longest + "c", false}, {std::string(31, 'a') + "\xc3\xa9" + std::string(31, 'a'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = project.psql("SELECT count(*) FROM pg_namespace");
        if (c.taken) {
            db.BackupTo(c.name);
            EXPECT_EQ(project.psql("SELECT count(*) FROM \"" + c.name + "\".\"TblFieldData\""), "1\n");
            continue;
        }
        const CDaoErrorInfo cut = thrownError([&] { db.BackupTo(c.name); });
        EXPECT_EQ(cut.m_lErrorCode, DAO_ERR_UNSUPPORTED);
        EXPECT_NE(cut.m_strDescription.find(L"keeps only the first 63"), CString::npos) << cut.m_strDescription.toUtf8();
        // The number of schemas is the same as before the call: the name is refused before
        // anything is created.
        EXPECT_EQ(project.psql("SELECT count(*) FROM pg_namespace"), before);
    }
}

// --- Connecting ----------------------------------------------------------------

TEST(PgEngineConnect, FailuresCarryLibpqsMessageAndNeverThePassword) {
    PgProject project;
    // The role owns none of the tables, so it needs the grant to read them once it has logged in.
    project.psql("CREATE ROLE alice LOGIN PASSWORD 'Sesame-0pen'; GRANT ALL ON ALL TABLES IN SCHEMA public TO alice");
    const std::string base = "postgresql://alice:";
    // Nothing stands between the @ and the slash because the host parameter names the directory of
    // the server's Unix socket.
    const std::string host = "@/" + project.database() + "?host=" + project.cluster().socketDir();
    {
        CDaoDatabase db;
        db.Open(base + "Sesame-0pen" + host);
        EXPECT_TRUE(db.IsOpen());
        // The login above worked, so the password did reach the server; the name kept for display
        // must leave it out all the same.
        EXPECT_EQ(db.GetName().find("Sesame"), std::string::npos) << db.GetName();
    }
    const CDaoErrorInfo wrong = thrownError([&] {
        CDaoDatabase db;
        db.Open(base + "Wrong-Secret" + host);
    });
    EXPECT_EQ(wrong.m_strSource, L"PostgreSQL");
    const std::string text = wrong.m_strDescription.toUtf8();
    EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wrong-Secret"), std::string::npos) << text;
}

TEST(PgEngineConnect, AServerThatIsNotThereAnswersAtOnceWithLibpqsMessage) {
    // A directory without a socket file makes the connection attempt fail at once with the
    // system's own message, before the database name matters.
    TempDir empty;
    const auto start = std::chrono::steady_clock::now();
    const CDaoErrorInfo error = thrownError([&] {
        CDaoDatabase db;
        db.Open("postgresql:///x?host=" + empty.path() + "&connect_timeout=2");
    });
    // The bound lies well above connect_timeout=2 to allow for a slow machine, yet fails if the
    // engine keeps retrying.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(error.m_strSource, L"PostgreSQL");
    EXPECT_NE(error.m_strDescription.toUtf8().find("No such file or directory"), std::string::npos)
        << error.m_strDescription.toUtf8();
}

TEST(PgEngineNames, PasswordsAreRemovedFromEveryFormOfURI) {
    // In a:b@c@h the password runs from the first colon after the user to the last @. In the query
    // part the parameter name is compared after percent-decoding, as %77 is w, and the separators
    // close up: a sole parameter takes its question mark along. The scheme may be in capitals, and
    // names without a password, file paths included, come back unchanged.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"postgresql://bob:pw@db.example:5432/proj", "postgresql://bob@db.example:5432/proj"},
        {"postgres://bob:p%40w@h/proj?sslmode=require", "postgres://bob@h/proj?sslmode=require"},
        {"postgresql://bob:a:b@c@h/proj", "postgresql://bob@h/proj"},
        {"postgresql:///proj?host=/tmp&password=pw&user=bob", "postgresql:///proj?host=/tmp&user=bob"},
        {"postgresql:///proj?pass%77ord=pw", "postgresql:///proj"},
        {"POSTGRESQL://u:pw@h", "POSTGRESQL://u@h"},
        {"postgresql://h/proj", "postgresql://h/proj"},
        {"/tmp/project.db", "/tmp/project.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(dao::postgres::displayName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace tavrolin::test
