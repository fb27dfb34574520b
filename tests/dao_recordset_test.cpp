// Record sets on real SQLite files: walking, searching, reading stored values
// faithfully and writing changed members back.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// The two ends of the rowid range, also stored as plain integers in the conversion cases: -2^63
// has an exact double, 2^63 - 1 has none.
constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

// Leaves the walk and search tests a current row to read from its members. The bound types matter
// to them: FieldTypeID goes through DFX_Long, so its values have to fit 32 bits.
class FieldLibraryTestSet : public CDaoRecordset {
public:
    // The count matches the two DFX calls in DoFieldExchange; keep the two in step.
    explicit FieldLibraryTestSet(CDaoDatabase* database) : CDaoRecordset(database) { m_nFields = 2; }
    CString GetDefaultSQL() override { return L"[TblFieldLibrary]"; }
    // SetFieldType comes first because it says how the DFX calls after it are to be taken: here,
    // as columns read from the table.
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID);
        DFX_Text(fx, L"[FieldName]", m_FieldName, 255);
    }
    std::int32_t m_FieldTypeID = 0;
    CString m_FieldName;
};

// Does not bind UOMSetID, although the filter tests select on it: a filter or a search may name a
// column that the set itself does not read.
class UomSetTestSet : public CDaoRecordset {
public:
    explicit UomSetTestSet(CDaoDatabase* database) : CDaoRecordset(database) { m_nFields = 2; }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Text(fx, L"[UOMType]", m_UOMType, 255);
        DFX_Text(fx, L"[Unit]", m_Unit, 255);
    }
    CString m_UOMType;
    CString m_Unit;
};

// One column "v" of no declared type, so that it keeps whatever it is given,
// bound with the kind under test.
class MixedSet : public CDaoRecordset {
public:
    // The kind is given at construction because DoFieldExchange branches on it, so one set serves
    // one kind and each conversion case builds its own.
    MixedSet(CDaoDatabase* database, CDaoFieldExchange::Kind kind) : CDaoRecordset(database), m_kind(kind) {}
    CString GetDefaultSQL() override { return L"[Mixed]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        // One member is bound per set; the other two keep their starting values.
        switch (m_kind) {
            case CDaoFieldExchange::Kind::Long: DFX_Long(fx, L"[v]", m_long); break;
            case CDaoFieldExchange::Kind::Double: DFX_Double(fx, L"[v]", m_double); break;
            case CDaoFieldExchange::Kind::Text: DFX_Text(fx, L"[v]", m_text); break;
        }
    }
    CDaoFieldExchange::Kind m_kind;
    // No conversion case expects one of these starting values, so a member that Open fails to fill
    // cannot match by chance.
    std::int32_t m_long = -99;
    double m_double = -99.0;
    CString m_text = L"stale";
};

// The FieldIDs from the current row to EOF; a walk that does not end stops
// after `limit` rows.
std::vector<std::int32_t> walkFieldIds(FieldDataTestSet& set, std::size_t limit) {
    std::vector<std::int32_t> ids;
    // The size test bounds the loop. The caller passes one more than the number of rows it
    // expects, so a set that repeats rows gives a list that is too long, and the comparison fails
    // instead of hanging.
    for (; !set.IsEOF() && ids.size() < limit; set.MoveNext()) ids.push_back(set.m_FieldID);
    return ids;
}

// Logs each UPDATE statement on TblFieldData once ("row"), and each column
// that a statement's SET names, whether or not the value changes. SQLite
// fires triggers in no set order, so updateLog sorts what they logged.
void logUpdates(const ProjectFile& file) {
    file.exec("CREATE TABLE Log (what TEXT)");
    // SQLite fires a trigger once for each row changed, so one 'row' entry stands for one
    // statement as long as the table holds a single row, as it does in the tests that read this
    // log.
    file.exec("CREATE TRIGGER LogRow AFTER UPDATE ON TblFieldData BEGIN INSERT INTO Log VALUES ('row'); END");
    // A column left out of this list could be written without a trace in the log.
    for (const char* column : {"FieldID", "GroupID", "SubGroupIndex", "FieldTypeID", "DoubleValue", "LongValue", "UOM",
                               "StringValue", "OpFieldID"}) {
        file.exec(std::string("CREATE TRIGGER Log") + column + " AFTER UPDATE OF " + column +
                  " ON TblFieldData BEGIN INSERT INTO Log VALUES ('" + column + "'); END");
    }
}

std::vector<std::string> updateLog(const ProjectFile& file) {
    std::vector<std::string> log;
    // The default text order compares bytes and puts capitals before small letters, so the column
    // names come first and the 'row' entries last. An empty result means that no UPDATE changed a
    // row.
    for (const auto& row : file.query("SELECT what FROM Log ORDER BY what"))
        log.push_back(std::get<std::string>(row[0].value));
    return log;
}

// --- Walking -----------------------------------------------------------------

TEST(DaoRecordsetWalk, SeesEveryRowInStoredOrderAcrossBatches) {
    ProjectFile file;
    // Rows inserted out of rowid order, at both ends of the rowid range, and
    // more of them than one read fetches. FieldID is the expected position.
    constexpr int middle = 700;
    // Sets the rowid by hand, so that the test decides both where a row is stored and which
    // position it is expected at.
    const auto insert = [](std::int64_t rowid, int fieldId) {
        return "INSERT INTO TblFieldData (rowid, FieldID) VALUES (" + std::to_string(rowid) + ", " +
               std::to_string(fieldId) + ");";
    };
    // The last row goes in first and the loop counts down, so a walk in order of insertion would
    // come out reversed. The rowids are MIN64, 3, 6, ... 2100, MAX64 and carry the FieldIDs 0, 1,
    // 2, ... 700, 701. The gaps between them also rule out a walk that steps the rowid by one.
    std::string script = "BEGIN;" + insert(MAX64, middle + 1);
    for (int i = middle; i >= 1; --i) script += insert(i * 3, i);
    script += insert(MIN64, 0) + "COMMIT;";
    file.exec(script);

    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    // Open already stands on the first row and has filled the members; no move is needed before
    // reading.
    ASSERT_FALSE(set.IsBOF());
    EXPECT_EQ(set.m_FieldID, 0);

    std::vector<std::int32_t> expected;
    for (int i = 0; i <= middle + 1; ++i) expected.push_back(i);
    // There are 702 rows and the limit is 703, so a missing row and a repeated one both show as a
    // difference in the lists.
    EXPECT_EQ(walkFieldIds(set, expected.size() + 1), expected);
    EXPECT_TRUE(set.IsEOF());
    // Past the last row only IsEOF is true. IsBOF stays false because the table has rows, which is
    // how a finished walk differs from an empty set.
    EXPECT_FALSE(set.IsBOF());
    // The move from the last row to EOF is allowed; a further one has no row to start from and is
    // an error.
    EXPECT_EQ(thrownError([&] { set.MoveNext(); }).m_lErrorCode, DAO_ERR_NO_CURRENT_ROW);

    // MoveFirst leads back from EOF and loads the first row into the members again.
    set.MoveFirst();
    EXPECT_FALSE(set.IsEOF());
    EXPECT_FALSE(set.IsBOF());
    EXPECT_EQ(set.m_FieldID, 0);
}

TEST(DaoRecordsetWalk, EmptyTableIsAtEofAndBof) {
    ProjectFile file;
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    // A table without rows is no failure: Open succeeds, and IsEOF and IsBOF are true together.
    EXPECT_TRUE(set.IsOpen());
    EXPECT_TRUE(set.IsEOF());
    EXPECT_TRUE(set.IsBOF());
    // Calls that need a current row fail with one and the same code, IsFieldNull included.
    // FindFirst and MoveFirst need none: the search returns false and the move leaves the set at
    // both ends.
    EXPECT_EQ(thrownError([&] { set.MoveNext(); }).m_lErrorCode, DAO_ERR_NO_CURRENT_ROW);
    EXPECT_EQ(thrownError([&] { set.Edit(); }).m_lErrorCode, DAO_ERR_NO_CURRENT_ROW);
    EXPECT_EQ(thrownError([&] { set.IsFieldNull(&set.m_UOM); }).m_lErrorCode, DAO_ERR_NO_CURRENT_ROW);
    EXPECT_FALSE(set.FindFirst(L"[FieldTypeID] = 1"));
    set.MoveFirst();
    EXPECT_TRUE(set.IsEOF() && set.IsBOF());
}

TEST(DaoRecordsetWalk, StoredOrderIsRowOrderNotIndexOrder) {
    // TblFieldLibrary has an index on FieldTypeID, which must not decide the order.
    ProjectFile file({.fieldLibrary = {{30, "first"}, {10, "second"}, {30, "third"}, {20, "fourth"}}});
    CDaoDatabase db;
    db.Open(file.path());
    FieldLibraryTestSet set(&db);
    set.Open();
    // Reading through the index would give 10, 20, 30, 30.
    std::vector<std::int32_t> ids;
    for (; !set.IsEOF(); set.MoveNext()) ids.push_back(set.m_FieldTypeID);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{30, 10, 30, 20}));
}

TEST(DaoRecordsetWalk, AReadNeverHoldsTheDatabaseBetweenCalls) {
    ProjectTables tables;
    // Enough rows that 300 moves leave the set well short of the end, standing on FieldID 300.
    for (int i = 0; i < 600; ++i) tables.fieldData.push_back({.FieldID = i});
    ProjectFile file(tables);
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (int i = 0; i < 300; ++i) set.MoveNext();

    // Another process writes and commits while the set stands mid-table: a
    // statement left pending would hold a lock that makes its COMMIT busy.
    RawConnection other(file.path());
    // The expected 0 is SQLITE_OK. BEGIN IMMEDIATE asks for the write lock at once, so a write
    // lock held by the set's connection would show here already, while a read lock would only get
    // in the way of the COMMIT.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), 0);
    other.exec("UPDATE TblFieldData SET UOM = 'kg' WHERE FieldID = 599");
    EXPECT_EQ(other.exec("COMMIT"), 0);

    // Starts from the 300 rows already left behind. The loop counts the current row and the 299
    // after it, so a total of 600 means that the other connection's commit made the walk neither
    // skip nor repeat a row.
    int rows = 300;
    for (; !set.IsEOF(); set.MoveNext()) ++rows;
    EXPECT_EQ(rows, 600);
}

// --- Filters and searches ------------------------------------------------------

TEST(DaoRecordsetFilter, SelectsTheRowsOfOneSetInStoredOrder) {
    // The rows of set 1 are not neighbours, and the last row has no set at all: NULL equals no
    // integer, so "t" must not appear in a result.
    ProjectFile file({.uomSets = {{1, "Mass", "kg"},
                                  {-2, "Mass", "lb"},
                                  {1, "Length", "m"},
                                  {3, "Mass", "g"},
                                  {std::nullopt, "Mass", "t"}}});
    CDaoDatabase db;
    db.Open(file.path());
    // The negative id checks that a sign is accepted in a filter, and 99 that a filter without a
    // match gives an empty set and no error.
    const struct {
        std::int32_t id;
        std::vector<std::string> units;
    } cases[] = {{1, {"kg", "m"}}, {-2, {"lb"}}, {3, {"g"}}, {99, {}}};
    for (const auto& c : cases) {
        UomSetTestSet set(&db);
        // Formatted as "UOMSetID = %d".
        set.m_strFilter = L"UOMSetID = " + CString(std::to_wstring(c.id));
        set.Open();
        std::vector<std::string> units;
        for (; !set.IsEOF(); set.MoveNext()) units.push_back(set.m_Unit.toUtf8());
        EXPECT_EQ(units, c.units) << "set " << c.id;
        // A filter that matches nothing leaves the set in the state of an empty table, at BOF as
        // well as EOF.
        EXPECT_EQ(set.IsBOF(), c.units.empty());
        // A search stays inside the filter.
        EXPECT_EQ(set.FindFirst(L"[UOMSetID] = 3"), c.id == 3);
    }
}

TEST(DaoRecordsetFind, FindsTheFirstMatchingRowFromTheStart) {
    // The value 7 is there twice under different names, so the name tells which of the two rows
    // was found. The lowest 32-bit integer checks the bottom of the range that DFX_Long can hold.
    ProjectFile file({.fieldLibrary = {{7, "a"}, {-1, "minus one"}, {7, "b"}, {-2147483648LL, "min"}, {9, "c"}}});
    CDaoDatabase db;
    db.Open(file.path());
    FieldLibraryTestSet set(&db);
    set.Open();
    // Formatted as "[FieldTypeID] = %ld". Searches start from the first row
    // wherever the set stands, so duplicates always yield the first.
    const struct {
        long id;
        const wchar_t* name;
    } cases[] = {{7, L"a"}, {-1, L"minus one"}, {-2147483648L, L"min"}, {9, L"c"}, {7, L"a"}};
    for (const auto& c : cases) {
        set.MoveFirst();
        ASSERT_TRUE(set.FindFirst(L"[FieldTypeID] = " + CString(std::to_wstring(c.id)))) << c.id;
        EXPECT_EQ(set.m_FieldTypeID, c.id);
        EXPECT_EQ(set.m_FieldName, c.name);
        EXPECT_FALSE(set.IsEOF() || set.IsBOF());
    }
    // The walk goes on from a found row.
    ASSERT_TRUE(set.FindFirst(L"FieldTypeID = -1"));
    // Stored order decides what comes next, not the criteria: after the -1 row stands the second
    // 7, which a search for 7 would not return.
    set.MoveNext();
    EXPECT_EQ(set.m_FieldName, L"b");

    // Not found: false, and the set stays on its row with its members.
    EXPECT_FALSE(set.FindFirst(L"[FieldTypeID] = 8"));
    EXPECT_FALSE(set.IsEOF());
    EXPECT_EQ(set.m_FieldName, L"b");
    // The failed search kept the place in the walk too: the row after "b" is "min".
    set.MoveNext();
    EXPECT_EQ(set.m_FieldName, L"min");
}

TEST(DaoRecordsetFilter, RefusesEveryOtherFilterSourceAndCriteria) {
    ProjectFile file({.fieldData = {{.FieldID = 1, .FieldTypeID = 1}}, .uomSets = {{1, "Mass", "kg"}}});
    // The table that the second text below would drop if it were ever run as SQL.
    file.exec("CREATE TABLE x (y)");
    CDaoDatabase db;
    db.Open(file.path());

    // Each text leaves the one accepted form in its own way: a second condition, a second
    // statement, a text operand, a parenthesis that closes early, and a real number. In SQL, 1.0
    // equals 1, and it is refused all the same.
    const wchar_t* texts[] = {L"UOMSetID = 1 OR 1=1", L"UOMSetID = 1; DROP TABLE x", L"Name = 'x'",
                              L"UOMSetID = 1) OR (1=1", L"UOMSetID = 1.0"};
    for (const wchar_t* text : texts) {
        UomSetTestSet set(&db);
        set.m_strFilter = text;
        // The filter is judged when the set is opened, not when it is assigned. The source "Record
        // set" tells that the refusal came from this layer; errors of the engine carry "SQLite".
        const CDaoErrorInfo error = thrownError([&] { set.Open(); });
        EXPECT_EQ(error.m_lErrorCode, DAO_ERR_UNSUPPORTED) << CString(text).toUtf8();
        EXPECT_EQ(error.m_strSource, L"Record set");
        EXPECT_NE(error.m_strDescription.find(L"\"Column = <integer>\""), std::wstring::npos);
        EXPECT_FALSE(set.IsOpen());

        // Search criteria follow the same rule as filters. This set is open on a row, so the
        // refusal must also leave its position and members alone.
        FieldDataTestSet data(&db);
        data.Open();
        EXPECT_EQ(thrownError([&] { data.FindFirst(text); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
        EXPECT_EQ(data.m_FieldID, 1) << "a refused search does not move the set";
    }
    // The sets here name their source as a table in brackets and nothing more. A whole SELECT, a
    // name without brackets and a bracketed name with a tail are all turned down.
    for (const wchar_t* source : {L"SELECT * FROM TblFieldData", L"TblFieldData", L"[TblFieldData] WHERE 1=1"}) {
        FieldDataTestSet set(&db);
        EXPECT_EQ(thrownError([&] { set.Open(AFX_DAO_USE_DEFAULT_TYPE, source); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);
    }
    // Another kind of record set is refused outright, not quietly replaced by the default one.
    FieldDataTestSet snapshot(&db);
    EXPECT_EQ(thrownError([&] { snapshot.Open(dbOpenSnapshot); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);

    EXPECT_EQ(file.query("SELECT count(*) FROM x").size(), 1u) << "table x is still there";
    EXPECT_EQ(file.query("SELECT * FROM TblUOMSetDetail").size(), 1u);
}

// --- Reading stored values -------------------------------------------------------

TEST(DaoRecordsetRead, NullIsNullAndTheMemberHoldsZero) {
    // The first row fills every column, so a member that a move failed to reset would show a value
    // left over from it. The second row sets FieldID alone.
    ProjectFile file({.fieldData = {
                          {1, 2, 3, 4, 5.5, 6, "kg", "text", 9},
                          {.FieldID = 10},
                      }});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    EXPECT_FALSE(set.IsFieldNull(&set.m_DoubleValue));
    EXPECT_FALSE(set.IsFieldNull(&set.m_UOM));
    set.MoveNext();
    // Nothing of the row before is left in the members.
    EXPECT_EQ(set.m_FieldID, 10);
    // IsFieldNull knows a column by the address of the member bound to it, which is why members of
    // different types fit into one list of plain pointers.
    const void* nullMembers[] = {&set.m_GroupID, &set.m_DoubleValue, &set.m_LongValue,
                                 &set.m_UOM,     &set.m_StringValue, &set.m_OpFieldID};
    for (const void* member : nullMembers) {
        EXPECT_TRUE(set.IsFieldNull(member));
    }
    EXPECT_FALSE(set.IsFieldNull(&set.m_FieldID));
    // A NULL reads as zero or as empty text, so the member alone cannot tell it from a stored zero
    // or empty string; IsFieldNull can.
    EXPECT_EQ(set.m_GroupID, 0);
    EXPECT_EQ(set.m_DoubleValue, 0.0);
    EXPECT_EQ(set.m_LongValue, 0);
    EXPECT_TRUE(set.m_UOM.IsEmpty());
    EXPECT_TRUE(set.m_StringValue.IsEmpty());
    // The address of a variable that DoFieldExchange does not bind belongs to no column, and
    // asking about it is an error instead of a plain false.
    int unbound = 0;
    EXPECT_EQ(thrownError([&] { set.IsFieldNull(&unbound); }).m_lErrorCode, DAO_ERR_UNSUPPORTED);

    // Writing one NULL column leaves it NULL no more, and the others NULL.
    set.Edit();
    set.m_DoubleValue = 2.0;
    set.Update();
    // The null state follows the write at once, without a move or a new Open.
    EXPECT_FALSE(set.IsFieldNull(&set.m_DoubleValue));
    EXPECT_TRUE(set.IsFieldNull(&set.m_UOM));
    set.Close();
    // Compares the whole row, so a zero or an empty text written in place of one of the other
    // NULLs would be noticed.
    EXPECT_EQ(file.fieldData()[1], (FieldDataRow{.FieldID = 10, .DoubleValue = 2.0}));
}

// Texts that must come back byte for byte, whatever they hold.
const std::string awkwardTexts[] = {
    "O'Brien \"quoted\"",
    "kg'; DROP TABLE TblFieldData; --",
    "/* comment */ m3 -- tail",
    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xce\xbcm",
    "invalid \xff\xfe \xc0\xaf \xed\xa0\x80 bytes",
    std::string("embedded\0nul", 12),
    std::string(300, 'x') + "end",
    std::string(70000, '\xe2') ,
    "",
};

TEST(DaoRecordsetRead, TextComesBackByteForByteAndSurvivesAnUpdateOfAnotherColumn) {
    ProjectFile file;
    // Every row starts with 1.0 in DoubleValue, the one column that the loop below changes.
    for (const std::string& text : awkwardTexts) file.insert({.DoubleValue = 1.0, .UOM = "kg", .StringValue = text});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (const std::string& text : awkwardTexts) {
        ASSERT_FALSE(set.IsEOF());
        // The bytes must survive the way into CString and back even where they are not valid UTF-8
        // or contain a zero byte, so no step may stop at a terminator or replace what it cannot
        // decode.
        EXPECT_EQ(set.m_StringValue.toUtf8(), text);
        set.Edit();
        set.m_DoubleValue = 2.0;
        set.Update();
        set.MoveNext();
    }
    set.Close();
    std::size_t i = 0;
    for (const auto& row :
         file.query("SELECT StringValue, typeof(StringValue), DoubleValue FROM TblFieldData ORDER BY rowid")) {
        EXPECT_EQ(row[0], SqlValue(awkwardTexts[i])) << i;
        // The storage class is checked apart from the bytes: a text turned into a blob would keep
        // its bytes and still be wrong. The 2.0 after it proves that the update did reach the row.
        EXPECT_EQ(row[1], SqlValue("text"));
        EXPECT_EQ(row[2], SqlValue(2.0));
        ++i;
    }
}

TEST(DaoRecordsetRead, TextIsWrittenByteForByte) {
    ProjectFile file;
    // None of the texts equals the starting "kg", so each Update has a change to write.
    for (std::size_t i = 0; i < std::size(awkwardTexts); ++i) file.insert({.UOM = "kg"});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (const std::string& text : awkwardTexts) {
        set.Edit();
        // Here the awkward text is itself the changed value, so it has to pass through the UPDATE
        // as data, quotes and comment marks included.
        set.m_UOM = CString::fromUtf8(text);
        set.Update();
        set.MoveNext();
    }
    set.Close();
    std::size_t i = 0;
    for (const FieldDataRow& row : file.fieldData()) EXPECT_EQ(row.UOM, awkwardTexts[i++]);
}

TEST(DaoRecordsetRead, ValuesThatDoNotFitTheirBindingAreReported) {
    ProjectFile file;
    file.exec("CREATE TABLE Mixed (v)");
    using Kind = CDaoFieldExchange::Kind;
    const SqlValue::Blob blob{0x00, 0x01};
    // Doubles hold every integer up to 2^53 = 9007199254740992. The next one, 9007199254740993,
    // would be rounded, so it is reported instead of read as a neighbour. MIN64 is a power of two
    // with its sign and fits exactly, while MAX64 would round up to 2^63. In the same way 3.0 is
    // accepted as the integer 3, but 2.5 would lose its fraction.
    const struct {
        SqlValue stored;
        Kind kind;
        std::optional<SqlValue> read;  // nullopt: a data type mismatch
    } cases[] = {
        // 1. DFX_Long: integers within 32 bits, and reals with such a value
        {7, Kind::Long, 7},
        {std::int64_t{2147483647}, Kind::Long, 2147483647},
        {std::int64_t{-2147483648LL}, Kind::Long, std::int64_t{-2147483648LL}},
        {std::int64_t{2147483648LL}, Kind::Long, std::nullopt},
        {std::int64_t{-2147483649LL}, Kind::Long, std::nullopt},
        {3.0, Kind::Long, 3},
        {-0.0, Kind::Long, 0},
        {2.5, Kind::Long, std::nullopt},
        {2147483648.0, Kind::Long, std::nullopt},
        {1e300, Kind::Long, std::nullopt},
        {"12", Kind::Long, std::nullopt},
        {blob, Kind::Long, std::nullopt},
        // 2. DFX_Double: reals, and integers a double holds exactly
        {1.5, Kind::Double, 1.5},
        {42, Kind::Double, 42.0},
        {std::int64_t{9007199254740992LL}, Kind::Double, 9007199254740992.0},
        {std::int64_t{9007199254740993LL}, Kind::Double, std::nullopt},
        {MAX64, Kind::Double, std::nullopt},
        {MIN64, Kind::Double, -9223372036854775808.0},
        {"1.5", Kind::Double, std::nullopt},
        {blob, Kind::Double, std::nullopt},
        // 3. DFX_Text: text, and numbers in SQLite's text form
        {"abc", Kind::Text, "abc"},
        {42, Kind::Text, "42"},
        {1.5, Kind::Text, "1.5"},
        {100.0, Kind::Text, "100.0"},
        {blob, Kind::Text, std::nullopt},
    };
    CDaoDatabase db;
    db.Open(file.path());
    int n = 0;
    for (const auto& c : cases) {
        // Names the case by its place in the list, counted from 1, in the message of any check
        // that fails below.
        SCOPED_TRACE(++n);
        // Leaves the value under test as the only row, so Open is the call that meets it.
        file.exec("DELETE FROM Mixed");
        const std::int64_t rowid = file.insert("Mixed", {{"v", c.stored}});
        MixedSet set(&db, c.kind);
        if (!c.read) {
            // Open reads the first row, so a value there that does not fit makes Open itself fail,
            // and the set is closed afterwards. A mismatch met later by MoveNext leaves the set
            // open.
            const CDaoErrorInfo error = thrownError([&] { set.Open(); });
            EXPECT_EQ(error.m_lErrorCode, DAO_ERR_DATA_MISMATCH);
            EXPECT_NE(error.m_strDescription.find(L"[Mixed], row id " + std::to_wstring(rowid) + L", column [v]"),
                      std::wstring::npos)
                << error.m_strDescription.toUtf8();
            EXPECT_FALSE(set.IsOpen());
            continue;
        }
        set.Open();
        switch (c.kind) {
            case Kind::Long: EXPECT_EQ(SqlValue(std::int64_t{set.m_long}), *c.read); break;
            case Kind::Double: EXPECT_EQ(SqlValue(set.m_double), *c.read); break;
            case Kind::Text: EXPECT_EQ(SqlValue(set.m_text.toUtf8()), *c.read); break;
        }
    }
}

TEST(DaoRecordsetRead, MismatchInTheProjectTableNamesTableRowAndColumn) {
    ProjectFile file(
        {.fieldData = {{.FieldID = 1, .DoubleValue = 1.0}, {.FieldID = 2}, {.FieldID = 3}, {.FieldID = 4}}});
    // SQLite does not enforce declared column types: 'abc' has no numeric form and stays TEXT, and
    // 2.5 cannot become an integer without loss and stays REAL.
    file.exec("UPDATE TblFieldData SET DoubleValue = 'abc' WHERE FieldID = 2");
    file.exec("UPDATE TblFieldData SET LongValue = 2.5 WHERE FieldID = 3");
    // Checks the setup: without a TEXT value in that column the first mismatch below would have no
    // cause.
    ASSERT_EQ(file.query("SELECT typeof(DoubleValue) FROM TblFieldData WHERE FieldID = 2")[0][0], SqlValue("text"));

    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    // Row 1 is sound, so Open succeeds and the first mismatch comes with the move to row 2.
    const CDaoErrorInfo text = thrownError([&] { set.MoveNext(); });
    EXPECT_EQ(text.m_lErrorCode, DAO_ERR_DATA_MISMATCH);
    EXPECT_EQ(text.m_strSource, L"Record set");
    EXPECT_NE(text.m_strDescription.find(L"[TblFieldData], row id 2, column [DoubleValue]"), std::wstring::npos)
        << text.m_strDescription.toUtf8();
    EXPECT_NE(text.m_strDescription.find(L"TEXT 'abc'"), std::wstring::npos);
    // The set stands on the bad row, so a walk may go on past it.
    const CDaoErrorInfo fraction = thrownError([&] { set.MoveNext(); });
    EXPECT_NE(fraction.m_strDescription.find(L"row id 3, column [LongValue]"), std::wstring::npos)
        << fraction.m_strDescription.toUtf8();
    EXPECT_NE(fraction.m_strDescription.find(L"REAL 2.5"), std::wstring::npos);
    set.MoveNext();
    EXPECT_EQ(set.m_FieldID, 4);
}

// --- Writing -------------------------------------------------------------------------

TEST(DaoRecordsetUpdate, WritesTheChangedMembersOnlyInOneStatement) {
    // Each case pairs a change made between Edit and Update with the sorted log it must leave.
    // Update compares with the values at Edit, so "kg" to "lb" and back to "kg" writes nothing.
    // The row starts at 0.0, which compares equal to -0.0 although the bits differ, and the log
    // must show that this change is written.
    const struct {
        const char* name;
        void (*change)(FieldDataTestSet&);
        std::vector<std::string> log;
    } cases[] = {
        {"value and unit", [](FieldDataTestSet& s) { s.m_DoubleValue = 2.5; s.m_UOM = L"lb"; },
         {"DoubleValue", "UOM", "row"}},
        {"unit only", [](FieldDataTestSet& s) { s.m_UOM = L"lb"; }, {"UOM", "row"}},
        {"integer value", [](FieldDataTestSet& s) { s.m_LongValue = -7; }, {"LongValue", "row"}},
        {"nothing", [](FieldDataTestSet&) {}, {}},
        {"a value set back", [](FieldDataTestSet& s) { s.m_UOM = L"lb"; s.m_UOM = L"kg"; }, {}},
        {"negative zero", [](FieldDataTestSet& s) { s.m_DoubleValue = -0.0; }, {"DoubleValue", "row"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file for each case keeps the logs apart.
        ProjectFile file({.fieldData = {{1, 2, 3, 4, 0.0, 6, "kg", "keep 'me'; --", 9}}});
        logUpdates(file);
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        set.Open();
        set.Edit();
        c.change(set);
        // Three values are taken from the members after the change and the other six are fixed, so
        // an Update that touched a column it should not would break the comparison.
        FieldDataRow expected{1, 2, 3, 4, set.m_DoubleValue, set.m_LongValue, set.m_UOM.toUtf8(), "keep 'me'; --", 9};
        set.Update();
        set.Close();
        EXPECT_EQ(updateLog(file), c.log);
        ASSERT_EQ(file.fieldData().size(), 1u);
        EXPECT_EQ(file.fieldData()[0], expected);
    }
}

TEST(DaoRecordsetUpdate, ComparesDoublesBitForBitSoAnUnchangedNanIsNotWritten) {
    ProjectFile file({.fieldData = {{.FieldID = 1, .DoubleValue = 1.0, .UOM = "kg"}}});
    logUpdates(file);
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    // Set before Edit, so that Edit takes the NaN as the starting value. A NaN is unequal to
    // itself, and an ordinary comparison in Update would see a change here and write DoubleValue
    // along with UOM.
    set.m_DoubleValue = std::nan("");
    set.Edit();
    set.m_UOM = L"lb";
    set.Update();
    // The set stays open for the second half of the test, so the write is committed by hand before
    // the log is read; elsewhere the set is closed first.
    db.CommitPending();
    EXPECT_EQ(updateLog(file), (std::vector<std::string>{"UOM", "row"}));
    // A NaN written would come back as NULL: it is refused, and nothing written.
    set.Edit();
    // The starting value is still the NaN, so 1.0 counts as a change and is written although the
    // row holds 1.0 already. That accounts for the DoubleValue entry and the second "row" in the
    // final log; the refused NaN adds nothing to it.
    set.m_DoubleValue = 1.0;
    set.Update();
    set.Edit();
    set.m_DoubleValue = std::nan("");
    EXPECT_EQ(thrownError([&] { set.Update(); }).m_lErrorCode, DAO_ERR_DATA_MISMATCH);
    set.Close();
    EXPECT_EQ(updateLog(file), (std::vector<std::string>{"DoubleValue", "UOM", "row", "row"}));
    EXPECT_EQ(file.fieldData()[0], (FieldDataRow{.FieldID = 1, .DoubleValue = 1.0, .UOM = "lb"}));
}

TEST(DaoRecordsetUpdate, UpdateNeedsEditAndAMoveEndsTheEdit) {
    ProjectFile file({.fieldData = {{.FieldID = 1, .UOM = "kg"}, {.FieldID = 2, .UOM = "kg"}}});
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    // Standing on a row is not enough: Update without a preceding Edit is an error.
    EXPECT_EQ(thrownError([&] { set.Update(); }).m_lErrorCode, DAO_ERR_NO_EDIT);
    set.Edit();
    set.m_UOM = L"lb";
    // The move drops the open edit without an error. The "lb" never reaches row 1, and the Update
    // that follows finds no edit on row 2.
    set.MoveNext();
    EXPECT_EQ(thrownError([&] { set.Update(); }).m_lErrorCode, DAO_ERR_NO_EDIT);
    // After an Update the set still stands on the row it wrote.
    set.Edit();
    set.m_UOM = L"g";
    set.Update();
    EXPECT_EQ(set.m_FieldID, 2);
    EXPECT_EQ(set.m_UOM, L"g");
    set.MoveNext();
    EXPECT_TRUE(set.IsEOF());
    // Edit needs a current row, and at EOF there is none.
    EXPECT_EQ(thrownError([&] { set.Edit(); }).m_lErrorCode, DAO_ERR_NO_CURRENT_ROW);
    set.Close();
    EXPECT_EQ(file.fieldData()[0].UOM, "kg");
    EXPECT_EQ(file.fieldData()[1].UOM, "g");
}

// --- Opening -------------------------------------------------------------------------

TEST(DaoRecordsetOpen, FailsWithTheEngineMessageOrTheLayerCode) {
    ProjectFile file;
    // One table is gone altogether; the other is rebuilt without the FieldName column that
    // FieldLibraryTestSet binds.
    file.exec("DROP TABLE TblFieldData");
    file.exec("DROP TABLE TblFieldLibrary");
    file.exec("CREATE TABLE TblFieldLibrary (FieldTypeID INTEGER)");
    CDaoDatabase db;
    db.Open(file.path());

    FieldDataTestSet set(&db);
    const CDaoErrorInfo missing = thrownError([&] { set.Open(); });
    // The engine's own code and message are passed on, with the step that failed put in front of
    // the message.
    EXPECT_EQ(missing.m_lErrorCode, 1);  // SQLITE_ERROR
    EXPECT_EQ(missing.m_strSource, L"SQLite");
    EXPECT_EQ(missing.m_strDescription, L"Failure during 'open [TblFieldData]': no such table: TblFieldData");
    EXPECT_FALSE(set.IsOpen());

    // A column that is not there is an error, never a string literal.
    FieldLibraryTestSet library(&db);
    // SQLite can take an unknown name in double quotes for a string, which would fill every row
    // with the column's own name instead of failing.
    const CDaoErrorInfo column = thrownError([&] { library.Open(); });
    EXPECT_EQ(column.m_strDescription, L"Failure during 'open [TblFieldLibrary]': no such column: FieldName");

    // A set without a database, a set on a closed database and a move on a set that never opened
    // all report the same code of the layer.
    FieldDataTestSet noDatabase(nullptr);
    EXPECT_EQ(thrownError([&] { noDatabase.Open(); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
    CDaoDatabase closed;
    FieldDataTestSet onClosed(&closed);
    EXPECT_EQ(thrownError([&] { onClosed.Open(); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
    EXPECT_EQ(thrownError([&] { onClosed.MoveNext(); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
}

}  // namespace
}  // namespace tavrolin::test
