// The shared table of run cases on both engines: a project built from the
// same tables, converted by the library, ends with the same rows and the
// same messages on SQLite and on PostgreSQL (with and without indexes).
#include <gtest/gtest.h>

#include "records/UOMDefaultsSet.h"
#include "support/MessageRecorder.h"
#include "support/PgProject.h"
#include "support/RunCases.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::test {
namespace {

constexpr std::uint32_t KEY = 3;

struct Outcome {
    std::vector<FieldDataRow> rows;  // sorted
    std::vector<CString> messages;
};

// Converts the project at `name` as a host would.
std::vector<CString> convert(const std::string& name, const RunCase& c) {
    releaseUOMSetCache();
    MessageRecorder messages;
    CHostApp host;
    host.m_atmosphericPressure = c.ambientPressure;
    CDaoDatabase database;
    database.Open(name);
    host.m_pCurrentDatabase = &database;
    host.addProjectDatabase(KEY, &database);
    {
        TavrolinEntry entry;
        entry.tavrolin(KEY, c.set);
    }
    database.Close();
    releaseUOMSetCache();
    return messages.messages();
}

class RunCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RunCases, GiveTheSameRowsAndMessagesOnSqliteAndPostgresql) {
    const RunCase& c = runCases()[GetParam()];
    SCOPED_TRACE(c.name);
    ProjectFile file(c.tables);
    Outcome sqlite;
    sqlite.messages = convert(file.path(), c);
    sqlite.rows = sortedRows(file.fieldData());
    // The conversion did something wherever there was something to do.
    if (c.rewritesSomething) {
        EXPECT_NE(sqlite.rows, sortedRows(c.tables.fieldData));
    } else {
        EXPECT_EQ(sqlite.rows, sortedRows(c.tables.fieldData));
    }

    for (bool indexes : {true, false}) {
        SCOPED_TRACE(indexes ? "PostgreSQL with indexes" : "PostgreSQL without indexes");
        PgProject project(c.tables, indexes);
        Outcome pg;
        pg.messages = convert(project.uri(), c);
        pg.rows = sortedRows(project.fieldData());
        EXPECT_EQ(pg.rows, sqlite.rows);
        EXPECT_EQ(pg.messages, sqlite.messages);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCase, RunCases, ::testing::Range<std::size_t>(0, runCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (char ch : runCases()[info.param].name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace tavrolin::test
