// Many projects, one checked job each: each project's own result, in order,
// one that is refused stopping none of the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/ProjectFile.h"
#include "tavrolin/ManyProjects.h"

namespace tavrolin {
namespace {

using test::ProjectFile;
using test::ProjectTables;

ProjectTables lengths(const char* unit) {
    ProjectTables t;
    t.fieldData = {{.FieldID = 1, .FieldTypeID = 1, .LongValue = 10, .UOM = unit}};
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tray Spacing", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
    return t;
}

TEST(ManyProjects, EachProjectHasItsOwnResultInOrder) {
    const ProjectFile a(lengths("ft")), refused(lengths("furlong")), b(lengths("in"));
    ConvertRequest common;
    common.setId = 1;
    std::vector<std::size_t> started, finished;
    ManyProjectsHooks hooks;
    hooks.onStart = [&](std::size_t i, const std::string&) { started.push_back(i); };
    hooks.onDone = [&](std::size_t i, const ProjectJobResult&) { finished.push_back(i); };
    const std::vector<ProjectJobResult> results =
        convertProjects({a.path(), refused.path(), b.path(), a.sibling("none.db")}, common, hooks);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].project, a.path());
    EXPECT_TRUE(results[0].result.ok()) << results[0].result.errorLine;
    EXPECT_EQ(results[0].result.summary->rowsRewritten, 1);
    EXPECT_EQ(results[1].result.failure, JobFailure::RefusedByCheck);
    EXPECT_EQ(refused.fieldData()[0].UOM, "furlong");
    EXPECT_TRUE(results[2].result.ok());
    EXPECT_EQ(b.fieldData()[0].UOM, "m");
    EXPECT_EQ(results[3].result.failure, JobFailure::NotFound);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(finished, started);
}

TEST(ManyProjects, ABackupRefusesEveryProjectAndAHookThatThrowsStopsTheRest) {
    const ProjectFile a(lengths("ft")), b(lengths("in"));
    ConvertRequest common;
    common.setId = 1;
    common.backup = a.sibling("one.db");
    for (const ProjectJobResult& r : convertProjects({a.path(), b.path()}, common)) {
        EXPECT_EQ(r.result.failure, JobFailure::InvalidRequest);
        EXPECT_EQ(r.result.fault.parameter, Parameter::Backup);
    }
    EXPECT_EQ(a.fieldData()[0].UOM, "ft");

    common.backup.reset();
    ManyProjectsHooks hooks;
    hooks.onDone = [](std::size_t, const ProjectJobResult&) { throw std::runtime_error("the list broke"); };
    std::vector<ProjectJobResult> results;
    EXPECT_NO_THROW(results = convertProjects({a.path(), b.path()}, common, hooks));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].result.ok());
    EXPECT_EQ(results[1].result.failure, JobFailure::Stopped);
    EXPECT_NE(results[1].result.errorLine.find("onDone threw: the list broke"), std::string::npos)
        << results[1].result.errorLine;
    EXPECT_EQ(b.fieldData()[0].UOM, "in");
}

// A project the list names twice, by the same path or another spelling of
// it, is one job; its result counts the namings, and a server's project is
// known by its text.
TEST(ManyProjects, AProjectListedMoreThanOnceIsConvertedOnce) {
    const ProjectFile a(lengths("ft")), b(lengths("in"));
    const std::filesystem::path at(a.path());
    const std::string again = (at.parent_path() / "." / at.filename()).string();
    ConvertRequest common;
    common.setId = 1;
    std::vector<std::string> started;
    ManyProjectsHooks hooks;
    hooks.onStart = [&](std::size_t, const std::string& project) { started.push_back(project); };
    const std::vector<ProjectJobResult> results = convertProjects({a.path(), b.path(), again, a.path()}, common, hooks);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].project, a.path());
    EXPECT_EQ(results[0].listed, 3u);
    EXPECT_EQ(results[1].listed, 1u);
    EXPECT_EQ(started, (std::vector<std::string>{a.path(), b.path()}));
    EXPECT_EQ(a.fieldData()[0].UOM, "m");

    const std::vector<ListedProject> listed = distinctProjects(
        {"postgresql://h/plant", "postgresql://h/plant", "postgresql://h/Plant", again, a.path()});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].listed, 2u);
    EXPECT_EQ(listed[1].listed, 1u);
    EXPECT_EQ(listed[2].project, again);
    EXPECT_EQ(listed[2].listed, 2u);
}

}  // namespace
}  // namespace tavrolin
