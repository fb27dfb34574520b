// A copy into a server stopped part way, as hosts stop one: the rows already
// streamed into the server's COPY are dropped with it, the server holds no
// project table, and the same copy then succeeds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/PgCluster.h"
#include "support/ProjectFile.h"
#include "tavrolin/ProjectCopy.h"

namespace tavrolin {
namespace {

using test::PgCluster;
using test::ProjectFile;
using test::ProjectTables;

ProjectTables rows(int n) {
    ProjectTables t;
    for (int i = 0; i < n; ++i)
        t.fieldData.push_back({.FieldID = i + 1, .FieldTypeID = 1, .DoubleValue = i / 7.0, .UOM = "ft"});
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Length", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
    return t;
}

TEST(ProjectCopyToAServer, StoppedPartWayLeavesNothingThereAndThenFinishes) {
    const ProjectFile source(rows(12000));
    PgCluster& cluster = PgCluster::shared();
    const std::string name = cluster.createDatabase();
    const std::string tables = "SELECT count(*) FROM pg_class WHERE relname LIKE 'Tbl%'";
    const struct {
        const char* name;
        bool throws;  // the progress hook throws, as a host's may; else a stop is asked for
        const char* expected;
    } cases[] = {
        {"a stop asked for", false, "stopped on request; nothing was written to "},
        {"a hook that throws", true, "onProgress threw: the host broke; nothing was written to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long done = 0;
        CopyHooks hooks;
        hooks.progressEveryRows = 1;
        hooks.onProgress = [&](long long d, long long) {
            done = d;
            if (c.throws && d == 9000) throw std::runtime_error("the host broke");
        };
        hooks.stopRequested = [&] { return !c.throws && done >= 9000; };
        const CopyResult stopped = copyProject({.source = source.path(), .destination = cluster.uri(name)}, hooks);
        EXPECT_EQ(stopped.failure, JobFailure::Stopped);
        EXPECT_NE(stopped.errorLine.find(c.expected), std::string::npos) << stopped.errorLine;
        EXPECT_EQ(cluster.psql(name, tables), "0\n");
    }
    const CopyResult copied = copyProject({.source = source.path(), .destination = cluster.uri(name)});
    ASSERT_TRUE(copied.ok()) << copied.errorLine;
    EXPECT_EQ(cluster.psql(name, "SELECT count(*), sum(\"FieldID\") FROM \"TblFieldData\""), "12000\t72006000\n");
}

}  // namespace
}  // namespace tavrolin
