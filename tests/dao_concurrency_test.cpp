// Other writers at work on real SQLite files: a row changed by another
// connection between our groups is never overwritten from a stale copy, and
// conversion runs on one project take its run lock one at a time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "entry/ConversionRun.h"
#include "platform/dao/Engine.h"
#include "support/HostFixture.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

ProjectTables rowsInKg(int n) {
    ProjectTables tables;
    for (int i = 1; i <= n; ++i) tables.fieldData.push_back({.FieldID = i, .DoubleValue = 1.0 * i, .UOM = "kg"});
    return tables;
}

// Rewrites the current row as a run would: value and unit from what was read.
void convertToGrams(FieldDataTestSet& set) {
    set.Edit();
    set.m_DoubleValue *= 1000.0;
    set.m_UOM = L"g";
    set.Update();
}

TEST(DaoStaleRows, ARowChangedElsewhereBeforeOurGroupBeganIsNotOverwritten) {
    // Another connection changes rows at three moments: before our first
    // write (no group open yet), between two groups (after a commit), and to
    // rows our set buffered before the commit. Every write must rest on the
    // row as stored when it is written.
    ProjectFile file(rowsInKg(6));
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    RawConnection other(file.path());

    // Row 1 read, then changed elsewhere: the update is refused, nothing is
    // written, and the set shows the row as it now is.
    ASSERT_EQ(other.exec("UPDATE TblFieldData SET DoubleValue = 5, UOM = 'lb' WHERE FieldID = 1"), 0);
    const CDaoErrorInfo conflict = thrownError([&] { convertToGrams(set); });
    EXPECT_EQ(conflict.m_lErrorCode, DAO_ERR_WRITE_CONFLICT);
    EXPECT_NE(conflict.m_strDescription.find(L"another connection changed the row"), CString::npos)
        << conflict.m_strDescription.toUtf8();
    EXPECT_EQ(set.m_UOM, L"lb");
    EXPECT_EQ(set.m_DoubleValue, 5.0);
    // Taking the row as it now is, the write goes through.
    set.Edit();
    set.m_UOM = L"oz";
    set.m_DoubleValue = 80.0;
    set.Update();

    set.MoveNext();
    convertToGrams(set);  // row 2, inside the group
    db.CommitPending();

    // Between groups: rows 3 to 6 were buffered before the commit; another
    // program changes them now.
    ASSERT_EQ(other.exec("UPDATE TblFieldData SET DoubleValue = 100 * FieldID, UOM = 't' WHERE FieldID >= 3"), 0);
    for (set.MoveNext(); !set.IsEOF(); set.MoveNext()) {
        // Read again after the commit: the set sees the other program's rows.
        EXPECT_EQ(set.m_UOM, L"t") << set.m_FieldID;
        convertToGrams(set);
    }
    set.Close();
    const std::vector<FieldDataRow> rows = file.fieldData();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].UOM, "oz");
    EXPECT_EQ(rows[0].DoubleValue, 80.0);
    EXPECT_EQ(rows[1].UOM, "g");
    EXPECT_EQ(rows[1].DoubleValue, 2000.0);
    for (int i = 2; i < 6; ++i) {
        // value and unit one consistent pair: the other program's tonnes, in grams
        EXPECT_EQ(rows[i].UOM, "g") << i;
        EXPECT_EQ(rows[i].DoubleValue, 100.0 * (i + 1) * 1000.0) << i;
    }
    EXPECT_EQ(db.CommittedWriteCount(), 6u);
}

TEST(DaoStaleRows, CommittedWriteCountIsWhatReachedTheFile) {
    // Four rows rewritten in one group; then a trigger rolls the whole
    // transaction back and refuses writing them again: none is in the file.
    ProjectFile file(rowsInKg(5));
    file.exec("CREATE TRIGGER Refuse BEFORE UPDATE ON TblFieldData WHEN total_changes() >= 4 "
              "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
    CDaoDatabase db;
    db.Open(file.path());
    FieldDataTestSet set(&db);
    set.Open();
    for (int i = 0; i < 4; ++i, set.MoveNext()) convertToGrams(set);
    EXPECT_EQ(db.CommittedWriteCount(), 0u);
    const CDaoErrorInfo error = thrownError([&] { convertToGrams(set); });
    EXPECT_NE(error.m_strDescription.find(L"are lost"), CString::npos) << error.m_strDescription.toUtf8();
    EXPECT_EQ(db.CommittedWriteCount(), 0u);
    db.Execute("DROP TRIGGER Refuse");
    convertToGrams(set);
    db.Close();
    EXPECT_EQ(db.CommittedWriteCount(), 1u);
    int rewritten = 0;
    for (const FieldDataRow& row : file.fieldData()) rewritten += row.DoubleValue != 1.0 * *row.FieldID;
    EXPECT_EQ(rewritten, 1);
}

TEST(DaoStaleRows, AFullGroupThatCannotCommitIsToldByTheUpdateThatWasNotMade) {
    // A group fills up while another process reads: the update that filled
    // it returned, so it was made; the next one meets the busy commit and is
    // not made. Either way the count of updates that returned is the count
    // in the file once the reader is done.
    ProjectFile file(rowsInKg(static_cast<int>(dao::WRITE_GROUP_SIZE) + 1));
    CDaoDatabase db;
    db.Open(file.path(), {.busyTimeoutMs = 50});
    FieldDataTestSet set(&db);
    set.Open();
    for (std::size_t i = 0; i < dao::WRITE_GROUP_SIZE; ++i, set.MoveNext()) convertToGrams(set);
    EXPECT_EQ(db.PendingWriteCount(), dao::WRITE_GROUP_SIZE);
    RawConnection reader(file.path());
    ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM TblFieldData;"), 0);
    EXPECT_EQ(thrownError([&] { convertToGrams(set); }).m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_EQ(db.PendingWriteCount(), dao::WRITE_GROUP_SIZE);
    reader.exec("COMMIT");
    set.Close();
    db.Close();
    EXPECT_EQ(db.CommittedWriteCount(), dao::WRITE_GROUP_SIZE);
    const std::vector<FieldDataRow> rows = file.fieldData();
    EXPECT_EQ(rows.front().UOM, "g");
    EXPECT_EQ(rows.back().UOM, "kg");
}

// --- The run lock ----------------------------------------------------------------------

TEST(DaoRunLock, IsExclusiveAcrossProcessesAndWaitsUpToTheBusyTimeout) {
    ProjectFile file(rowsInKg(1));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process holds the run lock for a while, then exits.
        CDaoDatabase held;
        held.Open(file.path());
        held.LockForRun();
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    CDaoDatabase impatient;
    impatient.Open(file.path(), {.busyTimeoutMs = 50});
    const CDaoErrorInfo error = thrownError([&] { impatient.LockForRun(); });
    EXPECT_EQ(error.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_NE(error.m_strDescription.find(L"another conversion run holds the project"), CString::npos)
        << error.m_strDescription.toUtf8();
    // SQLite's own locks are not involved: the file is free for others.
    RawConnection other(file.path());
    EXPECT_EQ(other.exec("UPDATE TblFieldData SET UOM = 'lb'"), 0);

    CDaoDatabase patient;
    patient.Open(file.path(), {.busyTimeoutMs = 10000});
    patient.LockForRun();
    patient.UnlockRun();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

class RunLockHost : public HostFixture {};

TEST_F(RunLockHost, ARunThatCannotGetTheLockFailsBeforeReadingAnything) {
    openProject({.fieldData = {{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 1.0, .UOM = "kg"}},
                 .fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Mass"}},
                 .uomSets = {{1, "Mass", "g"}}});
    database->Open(project->path(), {.busyTimeoutMs = 30});
    CDaoDatabase otherRun;
    otherRun.Open(project->path());
    otherRun.LockForRun();
    const CDaoErrorInfo error = thrownError([&] { runConversion(PROJECT_KEY, 1); });
    EXPECT_EQ(error.m_lErrorCode, DAO_ERR_BUSY);
    EXPECT_EQ(project->fieldData()[0].UOM, "kg");
    otherRun.UnlockRun();
    runConversion(PROJECT_KEY, 1);
    EXPECT_EQ(project->fieldData()[0].UOM, "g");
    EXPECT_EQ(project->fieldData()[0].DoubleValue, 1000.0);
}

}  // namespace
}  // namespace tavrolin::test
