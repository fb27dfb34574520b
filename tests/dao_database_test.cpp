// Databases on real SQLite files: opening, locks held by another process,
// grouped writes, closing under open sets, backups and private copies.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/dao/Engine.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// Any failure of stat counts as absent, so a path that cannot be reached reads the same as a
// missing file. A directory counts as present.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is on disk before the caller opens the path. An existing file is overwritten.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Rewrites the unit of every row of an open set.
void setEveryUnit(FieldDataTestSet& set, const wchar_t* unit) {
    // The walk starts at the first row wherever the set stood and leaves it at the end, so callers
    // must move or reopen the set before reading fields. Each Update adds one write to the
    // database's pending group.
    for (set.MoveFirst(); !set.IsEOF(); set.MoveNext()) {
        set.Edit();
        set.m_UOM = unit;
        set.Update();
    }
}

// Reads through the ProjectFile rather than the database under test, so updates still pending
// there do not show. Tests compare the result by position, so row order matters.
std::vector<std::optional<std::string>> units(const ProjectFile& file) {
    std::vector<std::optional<std::string>> out;
    for (const FieldDataRow& row : file.fieldData()) out.push_back(row.UOM);
    return out;
}

// All units start equal, so a rewritten row stands out by its unit and an untouched one by its
// "kg".
ProjectTables threeRowsInKg() {
    return {.fieldData = {{.FieldID = 1, .UOM = "kg"}, {.FieldID = 2, .UOM = "kg"}, {.FieldID = 3, .UOM = "kg"}}};
}

// --- Opening -------------------------------------------------------------------------

TEST(DaoDatabaseOpen, FailsAtOnceOnWhatIsNotADatabase) {
    ProjectFile file;
    const std::string text = file.sibling("notes.txt");
    writeText(text, "These are not the pages of a database, however long the text goes on.\n");
    const struct {
        std::string path;
        DaoOpenOptions options;
        long code;
        const wchar_t* message;
    } cases[] = {
        {file.sibling("missing.db"), {}, 14, L"unable to open database file"},  // SQLITE_CANTOPEN
        {file.sibling("missing.db"), {.readOnly = true}, 14, L"unable to open database file"},
        {text, {}, 26, L"file is not a database"},  // SQLITE_NOTADB
        {text, {.readOnly = true}, 26, L"file is not a database"},
    };
    for (const auto& c : cases) {
        CDaoDatabase db;
        // One database object is made per case, so a failed Open cannot influence the next one.
        // The error has to carry the path and SQLite's own text, and the object has to stay
        // closed.
        const CDaoErrorInfo error = thrownError([&] { db.Open(c.path, c.options); });
        EXPECT_EQ(error.m_lErrorCode, c.code) << c.path;
        EXPECT_EQ(error.m_strSource, L"SQLite");
        EXPECT_EQ(error.m_strDescription, L"Failure during 'open " + CString::fromUtf8(c.path) + L"': " + c.message);
        EXPECT_FALSE(db.IsOpen());
    }
    // Two of the failed opens named this path without the create option; neither may leave an
    // empty file behind.
    EXPECT_FALSE(exists(file.sibling("missing.db")));
    CDaoDatabase created;
    created.Open(file.sibling("new.db"), {.create = true});
    EXPECT_TRUE(created.IsOpen());
    EXPECT_EQ(created.GetName(), file.sibling("new.db"));
    EXPECT_TRUE(exists(file.sibling("new.db")));

    CDaoDatabase copy;
    // Copying reads the source as a database as well, so a text file fails with the same code as a
    // plain Open.
    EXPECT_EQ(thrownError([&] { copy.OpenCopyOf(text); }).m_lErrorCode, 26);
}

TEST(DaoDatabaseOpen, AReadOnlyDatabaseRefusesWrites) {
    ProjectFile file(threeRowsInKg());
    CDaoDatabase db;
    db.Open(file.path(), {.readOnly = true});
    FieldDataTestSet set(&db);
    set.Open();
    // Edit is accepted even on a read-only database; the refusal comes when Update reaches SQLite.
    set.Edit();
    set.m_UOM = L"lb";
    const CDaoErrorInfo error = thrownError([&] { set.Update(); });
    // The low byte of an SQLite result code is its primary code. Masking accepts the extended
    // read-only codes too: 1032 is 8 + 4 * 256, and 1032 & 0xFF gives 8.
    EXPECT_EQ(error.m_lErrorCode & 0xFF, 8) << error.m_strDescription.toUtf8();  // SQLITE_READONLY
    set.Close();
    db.Close();
    EXPECT_EQ(units(file)[0], "kg");
}

TEST(DaoDatabaseExecute, RunsAScriptAndReportsItsFailure) {
    ProjectFile file;
    CDaoDatabase db;
    db.Open(file.path());
    db.Execute("CREATE TABLE t (a); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
    // The rows are read through the ProjectFile, so the script's work must already be in the file
    // when Execute returns, with no CommitPending or Close in between.
    EXPECT_EQ(file.query("SELECT a FROM t").size(), 2u);
    const CDaoErrorInfo error = thrownError([&] { db.Execute("INSERT INTO nope VALUES (1)"); });
    EXPECT_EQ(error.m_lErrorCode, 1);
    EXPECT_EQ(error.m_strDescription, L"Failure during 'run a script': no such table: nope");
    db.Close();
    // On a closed database the layer answers with its own code, not one from SQLite.
    EXPECT_EQ(thrownError([&] { db.Execute("SELECT 1"); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
}

// --- Another process ---------------------------------------------------------------------

TEST(DaoDatabaseBusy, AWriteLockHeldElsewhereFailsWithBusyAndARetryWorks) {
    ProjectFile file(threeRowsInKg());
    CDaoDatabase db;
    // The lock is released further down on this same thread, so no waiting could make the first
    // Update succeed; a short timeout just keeps the test quick.
    db.Open(file.path(), {.busyTimeoutMs = 20});
    FieldDataTestSet set(&db);
    set.Open();

    RawConnection other(file.path());
    // BEGIN IMMEDIATE takes the write lock at once without changing a row, so the Update below is
    // the first thing to run into it.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), 0);
    set.Edit();
    set.m_UOM = L"lb";
    const CDaoErrorInfo error = thrownError([&] { set.Update(); });
    EXPECT_EQ(error.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_EQ(error.m_strSource, L"SQLite");
    // The message has to hold both the advice for the user and SQLite's own text and code. The
    // parts are looked for separately, so the wording between them is free.
    for (const wchar_t* part : {L"locked by another process", L"retry when it is done", L"database is locked",
                                L"(SQLite code 5)"}) {
        EXPECT_NE(error.m_strDescription.find(part), std::wstring::npos) << error.m_strDescription.toUtf8();
    }

    // The set is still editing its row: once the other process is done, the
    // same Update goes through.
    other.exec("ROLLBACK");
    set.Update();
    set.Close();
    EXPECT_EQ(units(file)[0], "lb");
}

TEST(DaoDatabaseBusy, ACommitThatMeetsAReaderStaysPendingAndCloseTriesAgainUntilTheReaderIsDone) {
    ProjectFile file(threeRowsInKg());
    CDaoDatabase db;
    db.Open(file.path(), {.busyTimeoutMs = 1000});
    FieldDataTestSet set(&db);
    set.Open();
    setEveryUnit(set, L"lb");

    // Another process reads: the group cannot commit while it does.
    RawConnection reader(file.path());
    // The SELECT is needed: a plain BEGIN takes no lock until its first read. From then on the
    // shared lock lasts until the reader's COMMIT, even though the query itself is finished.
    ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM TblFieldData;"), 0);
    const CDaoErrorInfo error = thrownError([&] { db.CommitPending(); });
    EXPECT_EQ(error.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_NE(error.m_strDescription.find(L"its 3 updates stay pending and a later commit tries again"),
              std::wstring::npos)
        << error.m_strDescription.toUtf8();
    // A failed commit must not empty the group, since Close below has nothing else from which to
    // write the three rows.
    EXPECT_EQ(db.PendingWriteCount(), 3u);

    // The reader is done while Close is still trying: Close commits. (Its
    // first commit alone gives up after 1 s; it tries for 4 s in all.)
    std::thread done([&] {
        // 1.5 s falls after the first commit attempt has given up at 1 s and well before the 4 s
        // limit, so Close passes only if it tries again. A sleep under 1 s would let the first
        // attempt succeed and prove nothing about retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        reader.exec("COMMIT");
    });
    // The macro catches an exception from Close, so the join below is still reached; destroying a
    // thread that was not joined would end the whole test program.
    EXPECT_NO_THROW(db.Close());
    done.join();
    EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>(3, "lb")));
}

// --- What a database tells about itself --------------------------------------------------

TEST(DaoDatabaseState, CountsPendingUpdatesAndOpenSets) {
    ProjectFile file(threeRowsInKg());
    CDaoDatabase db;
    EXPECT_EQ(db.PendingWriteCount(), 0u);
    EXPECT_EQ(db.OpenRecordsetCount(), 0u);

    db.Open(file.path());
    FieldDataTestSet writer(&db), reader(&db);
    writer.Open();
    reader.Open();
    EXPECT_EQ(db.OpenRecordsetCount(), 2u);
    // The loop header moves the set after each write, so rows 1 and 2 become "lb" and row 3 keeps
    // its "kg".
    for (int row = 1; row <= 2; ++row, writer.MoveNext()) {
        writer.Edit();
        writer.m_UOM = L"lb";
        writer.Update();
        EXPECT_EQ(db.PendingWriteCount(), static_cast<std::size_t>(row));
    }
    // A set that only read commits nothing when it closes; the one that wrote does.
    reader.Close();
    EXPECT_EQ(db.OpenRecordsetCount(), 1u);
    EXPECT_EQ(db.PendingWriteCount(), 2u);
    writer.Close();
    EXPECT_EQ(db.OpenRecordsetCount(), 0u);
    EXPECT_EQ(db.PendingWriteCount(), 0u);

    // Closing the database closes the sets still open on it.
    writer.Open();
    // Opening again puts the set on row 1, which holds "lb" since the writer's Close. This update
    // is left pending so that the database's Close has something to commit.
    writer.Edit();
    writer.m_UOM = L"g";
    writer.Update();
    db.Close();
    EXPECT_EQ(db.PendingWriteCount(), 0u);
    EXPECT_EQ(db.OpenRecordsetCount(), 0u);
    // Row 1 was written twice (kg, lb, g), row 2 once, row 3 not at all. A "lb" in row 1 would
    // mean that closing the database dropped the last update.
    EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>{"g", "lb", "kg"}));
}

TEST(DaoDatabaseState, SaysWhetherItCanWrite) {
    ProjectFile file(threeRowsInKg());
    const struct {
        const char* name;
        // Plain function pointers suffice because the lambdas capture nothing; the database and
        // path arrive as arguments.
        void (*open)(CDaoDatabase&, const std::string&);
        bool readOnly;
    } cases[] = {
        {"open", [](CDaoDatabase& db, const std::string& path) { db.Open(path); }, false},
        {"open read-only", [](CDaoDatabase& db, const std::string& path) { db.Open(path, {.readOnly = true}); },
         true},
        {"in-memory copy", [](CDaoDatabase& db, const std::string& path) { db.OpenCopyOf(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDaoDatabase db;
        // A database that is not open also answers false, so false alone does not mean that a
        // write would succeed. After Close the answer must go back to this, even following a
        // read-only open.
        EXPECT_FALSE(db.IsReadOnly());
        c.open(db, file.path());
        EXPECT_EQ(db.IsReadOnly(), c.readOnly);
        db.Close();
        EXPECT_FALSE(db.IsReadOnly());
    }
}

TEST(DaoDatabaseState, AWriteProtectedFileOpensReadOnly) {
    // The superuser writes to a write-protected file all the same.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, for whom the file is not write-protected";
    ProjectFile file(threeRowsInKg());
    // The mode is changed only after the ProjectFile has created and filled the file, which needs
    // write access.
    ASSERT_EQ(::chmod(file.path().c_str(), 0444), 0);
    CDaoDatabase db;
    // The options do not ask for read-only. Open still succeeds on the protected file, and
    // IsReadOnly is how a caller learns that writes will fail.
    db.Open(file.path());
    EXPECT_TRUE(db.IsReadOnly());
}

// --- Grouped writes --------------------------------------------------------------------

TEST(DaoDatabaseGrouping, WritesAreCommittedAtSetCloseCommitPendingOrDatabaseClose) {
    const struct {
        const char* name;
        void (*commit)(CDaoDatabase&, FieldDataTestSet&);
    } cases[] = {
        {"set Close", [](CDaoDatabase&, FieldDataTestSet& set) { set.Close(); }},
        {"CommitPending", [](CDaoDatabase& db, FieldDataTestSet&) { db.CommitPending(); }},
        {"database Close", [](CDaoDatabase& db, FieldDataTestSet&) { db.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFile file(threeRowsInKg());
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        set.Open();
        // This relies on WRITE_GROUP_SIZE being larger than 3; otherwise the group would be
        // committed during the loop and the check for "kg" below would fail.
        setEveryUnit(set, L"lb");
        // Another connection still sees the rows as they were...
        EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>(3, "kg")));
        c.commit(db, set);
        // ...and all of them rewritten once the group is committed.
        EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>(3, "lb")));
    }
}

TEST(DaoDatabaseGrouping, AGroupIsCommittedEveryWriteGroupSizeRows) {
    ProjectTables tables;
    // The <= makes one row more than a full group, so that exactly one update is left over after
    // the automatic commit.
    for (std::size_t i = 0; i <= dao::WRITE_GROUP_SIZE; ++i) tables.fieldData.push_back({.UOM = "kg"});
    ProjectFile file(tables);
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    setEveryUnit(set, L"lb");
    const auto committed = [&] { return file.query("SELECT rowid FROM TblFieldData WHERE UOM = 'lb'").size(); };
    // The set is still open here: the full group is already in the file while the last row's
    // update waits for Close. The count would be 0 if groups were not committed on their own, and
    // one higher if each row were.
    EXPECT_EQ(committed(), dao::WRITE_GROUP_SIZE);
    set.Close();
    EXPECT_EQ(committed(), dao::WRITE_GROUP_SIZE + 1);
}

TEST(DaoDatabaseGrouping, RowsWrittenAgainAfterARollbackEachGetTheirOwnValues) {
    // The group's log is replayed after SQLite rolls it back: every row must
    // come back with its own unit and number, of whatever length.
    ProjectTables tables;
    for (int i = 1; i <= 5; ++i) tables.fieldData.push_back({.FieldID = i, .DoubleValue = 1.0, .UOM = "kg"});
    ProjectFile file(tables);
    file.exec("CREATE TRIGGER Refuse BEFORE UPDATE ON TblFieldData WHEN NEW.UOM = 'boom' "
              "BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger'); END");
    // The lengths are mixed on purpose: empty, too long for a string's inline storage, and short.
    // A replay that shared one buffer between rows, or kept pointers into the set's fields, would
    // give some rows another row's text.
    const std::vector<std::string> written = {"", "a unit name longer than a short string holds", "ft", "x"};
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (std::size_t i = 0; i < written.size(); ++i, set.MoveNext()) {
        set.Edit();
        set.m_UOM = CString::fromUtf8(written[i]);
        // Rows 1 to 4 get 10, 11, 12 and 13, all different from the starting 1.0, so both a lost
        // and a swapped number show up.
        set.m_DoubleValue = 10.0 + static_cast<double>(i);
        set.Update();
    }
    // The last MoveNext of the loop has put the set on row 5, whose update makes the trigger roll
    // back the four writes before it.
    set.Edit();
    set.m_UOM = L"boom";
    EXPECT_NE(thrownError([&] { set.Update(); }).m_strDescription.find(L"were written again and committed"),
              CString::npos);
    set.Close();
    db.Close();
    const std::vector<FieldDataRow> rows = file.fieldData();
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(rows[i].UOM, written[i]) << i;
        EXPECT_EQ(rows[i].DoubleValue, 10.0 + static_cast<double>(i)) << i;
    }
    // The refused update is not part of the replay, so its row keeps the stored unit.
    EXPECT_EQ(rows[4].UOM, "kg");
}

TEST(DaoDatabaseGrouping, AFailedUpdateSaysWhatBecameOfTheRowsBeforeIt) {
    // Four rows in kg; rows 1 and 2 are rewritten in one group, row 3 fails,
    // row 4 is rewritten after it. RAISE(ABORT) undoes the one statement;
    // RAISE(ROLLBACK) the whole transaction, and then the layer writes rows 1
    // and 2 again. The third trigger refuses every update once the connection
    // has made two changes (a count that no rollback winds back), so that
    // writing rows 1 and 2 again fails too.
    const struct {
        // Holds the trigger from its WHEN clause on, without the closing "; END", which is added
        // where the trigger is created.
        const char* trigger;
        const wchar_t* said;
        const char* earlierRowsInTheFile;  // right after the failure, seen from another connection
        std::size_t pending;               // right after the failure
        // Differs from the field above for RAISE(ABORT): the two updates are still pending after
        // the failure, so the file shows "kg" until the next commit turns them into "lb".
        const char* earlierRowsAtTheEnd;
    } cases[] = {
        {"WHEN NEW.UOM = 'boom' BEGIN SELECT RAISE(ABORT, 'refused by the trigger')",
         L"; the 2 updates since the last commit are kept and will be committed", "kg", 2, "lb"},
        {"WHEN NEW.UOM = 'boom' BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger')",
         L"; SQLite rolled the transaction back: the 2 updates since the last commit were written again and "
         L"committed",
         "lb", 0, "lb"},
        {"WHEN total_changes() >= 2 BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger')",
         L"; SQLite rolled the transaction back: the 2 updates since the last commit are lost, as writing them "
         L"again failed: Failure during 'write 2 updates again': refused by the trigger",
         "kg", 0, "kg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        ProjectTables tables = threeRowsInKg();
        tables.fieldData.push_back({.FieldID = 4, .UOM = "kg"});
        ProjectFile file(tables);
        // The trigger is created through the ProjectFile, not through db. SQLite counts
        // total_changes() per connection, so under the third trigger row 1 sees 0, row 2 sees 1,
        // and row 3 sees 2 and is refused.
        file.exec(std::string("CREATE TRIGGER Refuse BEFORE UPDATE ON TblFieldData ") + c.trigger + "; END");
        CDaoDatabase db;
        db.Open(file.path());
        FieldDataTestSet set(&db);
        set.Open();
        for (int row = 1; row <= 2; ++row, set.MoveNext()) {
            set.Edit();
            set.m_UOM = L"lb";
            set.Update();
        }
        set.Edit();
        set.m_UOM = L"boom";
        const CDaoErrorInfo error = thrownError([&] { set.Update(); });
        // The extended code is 19 + 7 * 256. It belongs to the Update that failed, also in the
        // third case, where the failure of the second writing appears only in the text.
        EXPECT_EQ(error.m_lErrorCode, 1811);  // SQLITE_CONSTRAINT_TRIGGER
        EXPECT_EQ(error.m_strDescription,
                  CString(L"Failure during 'update row 3 of [TblFieldData]': refused by the trigger") + c.said);
        EXPECT_EQ(db.PendingWriteCount(), c.pending);
        EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>{c.earlierRowsInTheFile,
                                                                        c.earlierRowsInTheFile, "kg", "kg"}));
        // Later rows are written as usual (the script commits what is pending
        // first).
        db.Execute("DROP TRIGGER Refuse");
        // Moving on gives up the failed edit of row 3, which therefore still reads "kg" in the
        // final check.
        set.MoveNext();
        set.Edit();
        set.m_UOM = L"lb";
        set.Update();
        db.Close();
        EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>{c.earlierRowsAtTheEnd,
                                                                        c.earlierRowsAtTheEnd, "kg", "lb"}));
    }
}

// --- Closing --------------------------------------------------------------------------

TEST(DaoDatabaseClose, ClosesTheSetsOpenOnItSoTheyOutliveItSafely) {
    ProjectFile file(threeRowsInKg());
    // The database and the sets are held by pointer so that the test can destroy them in the
    // unusual order: database first, sets later.
    auto db = std::make_unique<CDaoDatabase>();
    db->Open(file.path());
    auto writer = std::make_unique<FieldDataTestSet>(db.get());
    auto reader = std::make_unique<FieldDataTestSet>(db.get());
    writer->Open();
    reader->Open();
    writer->Edit();
    writer->m_UOM = L"lb";
    writer->Update();

    db->Close();
    for (FieldDataTestSet* set : {writer.get(), reader.get()}) {
        EXPECT_FALSE(set->IsOpen());
        // The pointer is cleared so that a set cannot reach a database that may be gone. A set
        // that is to be used again must be given its database anew, as the reader is below.
        EXPECT_EQ(set->m_pDatabase, nullptr);
        EXPECT_EQ(thrownError([&] { set->MoveNext(); }).m_lErrorCode, DAO_ERR_NOT_OPEN);
    }
    EXPECT_EQ(units(file)[0], "lb");

    // A set may open again on a database opened again; one still open when
    // its database is destroyed is closed by it, and destroyed safely later.
    db->Open(file.path());
    reader->m_pDatabase = db.get();
    reader->Open();
    EXPECT_EQ(reader->m_UOM, L"lb");
    db.reset();
    EXPECT_FALSE(reader->IsOpen());
    // The reader was open when its database was destroyed, so its destructor runs with no database
    // left to report to.
    reader.reset();
    writer.reset();
}

// --- Copies ---------------------------------------------------------------------------

TEST(DaoDatabaseBackup, RefusesAnExistingFileAndOtherwiseWritesAConsistentCopy) {
    ProjectFile file(threeRowsInKg());
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    setEveryUnit(set, L"lb");

    // The content is not a database, so any write by BackupTo would show when the file is read
    // back.
    const std::string taken = file.sibling("taken.db");
    writeText(taken, "precious");
    const CDaoErrorInfo error = thrownError([&] { db.BackupTo(taken); });
    EXPECT_EQ(error.m_lErrorCode, DAO_ERR_EXISTS);
    // The source names the layer rather than SQLite: the refusal is its own check.
    EXPECT_EQ(error.m_strSource, L"Record set");
    EXPECT_EQ(readFile(taken), "precious");

    // The copy holds the grouped writes too: they are committed first.
    const std::string backup = file.sibling("backup.db");
    // The set is still open with its three updates pending, so the backup has to work without the
    // caller closing or committing first.
    db.BackupTo(backup);
    RawConnection copy(backup);
    EXPECT_EQ(copy.query("SELECT UOM FROM TblFieldData WHERE UOM = 'lb'").size(), 3u);
    // SQLite's integrity check gives a single row with "ok" when it finds no damage.
    EXPECT_EQ(copy.query("PRAGMA integrity_check")[0][0], SqlValue("ok"));
}

TEST(DaoDatabaseCopy, AnInMemoryCopyLeavesTheFileBitForBitUnchanged) {
    ProjectFile file(threeRowsInKg());
    const std::string before = readFile(file.path());
    // Guards the comparison at the end: if the file could not be read, two empty strings would be
    // equal and the test would pass without proving anything.
    ASSERT_FALSE(before.empty());
    {
        CDaoDatabase db;
        db.OpenCopyOf(file.path());
        // The name stays that of the source file, although the database lives in memory.
        EXPECT_EQ(db.GetName(), file.path());
        FieldDataTestSet set(&db);
        set.Open();
        setEveryUnit(set, L"lb");
        set.Close();
        // The copy holds what was written to it.
        set.Open();
        // Opening again reads row 1 from the database, so this value comes from the copy and not
        // from what was left in the set's field.
        EXPECT_EQ(set.m_UOM, L"lb");
    }
    // Compared after the block, when the set and the database have been destroyed, so a write-back
    // on closing would be noticed as well.
    EXPECT_EQ(readFile(file.path()), before);
    // SQLite keeps its rollback journal under this name beside a file it is writing to.
    EXPECT_FALSE(exists(file.path() + "-journal"));
    EXPECT_EQ(units(file), (std::vector<std::optional<std::string>>(3, "kg")));
}

}  // namespace
}  // namespace tavrolin::test
