// Copies and restores called in-process through the job library, as hosts
// and the Python module call them: progress and a stop asked for part way,
// columns beyond the schema, a project held by a conversion run, and the
// kinds of refusal a host acts on.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"
#include "tavrolin/ProjectCopy.h"

namespace tavrolin {
namespace {

using test::ProjectFile;
using test::ProjectTables;
using test::SqlValue;

ProjectTables small(int rows) {
    ProjectTables t;
    for (int i = 0; i < rows; ++i)
        t.fieldData.push_back({.FieldID = i + 1, .FieldTypeID = 1, .DoubleValue = i * 0.25, .UOM = "ft"});
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Length", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}, {.UOMSetID = 2, .UOMType = "Length", .Unit = "in"}};
    return t;
}

bool anyFileIn(const std::string& folder, const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(ProjectCopy, TellsProgressOverTheThreeTablesAndAStopWritesNothing) {
    const ProjectFile source(small(12000));
    const std::string destination = source.sibling("copy.db");
    long long last = 0, total = 0, calls = 0;
    CopyHooks hooks;
    hooks.onProgress = [&](long long done, long long all) {
        EXPECT_EQ(done, last + 1);
        last = done;
        total = all;
        ++calls;
    };
    hooks.progressEveryRows = 1;
    const CopyResult done = copyProject({.source = source.path(), .destination = destination}, hooks);
    ASSERT_TRUE(done.ok()) << done.errorLine;
    EXPECT_EQ(total, 12000 + 1 + 2);
    EXPECT_EQ(last, total);
    ASSERT_TRUE(done.summary);
    EXPECT_EQ(done.summary->tables[0].rowsAfter, 12000);
    EXPECT_EQ(done.summary->tables[2].rowsAfter, 2);
    EXPECT_TRUE(done.summary->columnsLeftOut.empty());

    // Asked to stop part way, after the first batch has gone to the file.
    const std::string stopped = source.sibling("stopped.db");
    hooks.onProgress = [&](long long d, long long) { last = d; };
    hooks.stopRequested = [&] { return last >= 7000; };
    const CopyResult stop = copyProject({.source = source.path(), .destination = stopped}, hooks);
    EXPECT_EQ(stop.failure, JobFailure::Stopped);
    EXPECT_NE(stop.errorLine.find("nothing was written to " + stopped), std::string::npos) << stop.errorLine;
    EXPECT_FALSE(std::filesystem::exists(stopped));
    EXPECT_FALSE(anyFileIn(std::filesystem::path(stopped).parent_path().string(), "stopped.db"));

    // At the interval asked, and after the last row; a hook that throws
    // stops the copy as a stop request does, with its text.
    std::vector<long long> told;
    hooks = {};
    hooks.progressEveryRows = 5000;
    hooks.onProgress = [&](long long d, long long) { told.push_back(d); };
    ASSERT_TRUE(copyProject({.source = source.path(), .destination = source.sibling("spaced.db")}, hooks).ok());
    EXPECT_EQ(told, (std::vector<long long>{5000, 10000, 12003}));
    const std::string thrown = source.sibling("thrown.db");
    hooks.onProgress = [&](long long d, long long) {
        if (d == 10000) throw std::runtime_error("the bar broke");
    };
    CopyResult broke;
    EXPECT_NO_THROW(broke = copyProject({.source = source.path(), .destination = thrown}, hooks));
    EXPECT_EQ(broke.failure, JobFailure::Stopped);
    EXPECT_NE(broke.errorLine.find("onProgress threw: the bar broke"), std::string::npos) << broke.errorLine;
    EXPECT_FALSE(std::filesystem::exists(thrown));
}

TEST(ProjectCopy, RefusalsComeBackByKind) {
    const ProjectFile source(small(3));
    const ProjectFile taken(small(1));
    const ProjectFile notProject;
    notProject.exec("DROP TABLE TblUOMSetDetail");
    const struct {
        CopyRequest request;
        JobFailure kind;
        const char* words;
    } cases[] = {
        {{.source = "", .destination = taken.sibling("x.db")}, JobFailure::InvalidRequest, "no source project"},
        {{.source = source.path(), .destination = source.path()}, JobFailure::InvalidRequest, "one database"},
        {{.source = source.sibling("missing.db"), .destination = taken.sibling("x.db")}, JobFailure::NotFound, "no such file"},
        {{.source = source.path(), .destination = taken.path()}, JobFailure::Exists, "exists already"},
        {{.source = source.path(), .destination = "/nonexistent/folder/x.db"}, JobFailure::CannotOpen, "does not exist"},
        {{.source = notProject.path(), .destination = taken.sibling("x.db")}, JobFailure::NotAProject,
         "it has no table TblUOMSetDetail (see /"},
    };
    for (const auto& c : cases) {
        const CopyResult r = copyProject(c.request);
        EXPECT_EQ(r.failure, c.kind) << r.errorLine;
        EXPECT_EQ(r.fault.kind, c.kind);
        if (c.kind == JobFailure::Exists) {
            EXPECT_EQ(r.fault.existing, taken.path());
        }
        EXPECT_NE(r.errorLine.find(c.words), std::string::npos) << r.errorLine;
        EXPECT_FALSE(r.summary);
    }
    EXPECT_FALSE(std::filesystem::exists(taken.sibling("x.db")));
    EXPECT_STREQ(failureName(JobFailure::Exists), "exists");
}

TEST(ProjectCopy, ColumnsBeyondTheSchemaAreCarriedWhereBothSidesHaveThemAndNamedWhereNot) {
    const ProjectFile project(small(3));
    project.exec("ALTER TABLE TblFieldData ADD COLUMN Note TEXT; UPDATE TblFieldData SET Note = 'kept ' || FieldID");
    // A copy's destination has the schema's columns only.
    const CopyResult copied = copyProject({.source = project.path(), .destination = project.sibling("copy.db")});
    ASSERT_TRUE(copied.ok()) << copied.errorLine;
    EXPECT_EQ(copied.summary->columnsLeftOut, std::vector<std::string>{"TblFieldData.Note"});

    // A backup with the column gives its values back; one the project
    // lacks is named.
    const std::string backup = project.sibling("backup.db");
    {
        CDaoDatabase db;
        db.Open(project.path());
        db.BackupTo(backup);
    }
    project.exec("UPDATE TblFieldData SET Note = 'changed', DoubleValue = 99");
    test::RawConnection(backup).exec("ALTER TABLE TblFieldLibrary ADD COLUMN Extra TEXT");
    const CopyResult restored = restoreProject({.project = project.path(), .from = backup});
    ASSERT_TRUE(restored.ok()) << restored.errorLine;
    EXPECT_EQ(restored.summary->columnsLeftOut, std::vector<std::string>{"TblFieldLibrary.Extra"});
    EXPECT_EQ(project.query("SELECT group_concat(Note, ',') FROM TblFieldData")[0][0], SqlValue("kept 1,kept 2,kept 3"));
    EXPECT_EQ(project.query("SELECT sum(DoubleValue) FROM TblFieldData")[0][0], SqlValue(0.75));
}

TEST(ProjectRestore, WaitsForAConversionRunAndRefusesAsLockedWithNothingChanged) {
    const ProjectFile project(small(5));
    const std::string backup = project.sibling("backup.db");
    {
        CDaoDatabase db;
        db.Open(project.path());
        db.BackupTo(backup);
    }
    project.exec("UPDATE TblFieldData SET UOM = 'm'");
    CDaoDatabase run;
    run.Open(project.path());
    run.LockForRun();
    const CopyResult r = restoreProject({.project = project.path(), .from = backup, .busyTimeoutMs = 50});
    EXPECT_EQ(r.failure, JobFailure::Locked) << r.errorLine;
    EXPECT_NE(r.errorLine.find("another conversion run holds the project"), std::string::npos) << r.errorLine;
    EXPECT_EQ(project.query("SELECT count(*) FROM TblFieldData WHERE UOM = 'm'")[0][0], SqlValue(5));
    run.UnlockRun();
    const CopyResult after = restoreProject({.project = project.path(), .from = backup});
    ASSERT_TRUE(after.ok()) << after.errorLine;
    EXPECT_EQ(after.summary->tables[0].rowsBefore, 5);
    EXPECT_EQ(after.summary->tables[0].rowsAfter, 5);
    EXPECT_EQ(project.query("SELECT count(*) FROM TblFieldData WHERE UOM = 'ft'")[0][0], SqlValue(5));
}

}  // namespace
}  // namespace tavrolin
