// What a failing update does to a conversion run, as one table of cases run
// on every engine: the run ends at the update that fails; every row before it
// is written and counted, or counted as lost in the error; no row after it is
// written and no row after it is reported or gives a message; and the count
// of committed updates is what the table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "records/UOMDefaultsSet.h"
#include "support/MessageRecorder.h"
#include "support/PgProject.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::test {
namespace {

constexpr std::uint32_t KEY = 9;
constexpr std::int32_t SET = 1;
const CString NOT_FOUND = L"Could not find requested Unit String in UOM Set";

// Every 10th row (FieldID 7, 17, ...) is of a type the UOM set lacks: it is
// rewritten with an empty unit after a message, so that messages follow the
// walk. Every other row is a length in feet that becomes metres.
bool lacksTarget(std::int64_t fieldId) { return fieldId % 10 == 7; }

ProjectTables lengths(int rows) {
    ProjectTables t{.fieldLibrary = {{.FieldTypeID = 1, .UOMBasis = "Length"}, {.FieldTypeID = 2, .UOMBasis = "Mass"}},
                    .uomSets = {{.UOMSetID = SET, .UOMType = "Length", .Unit = "m"}}};
    for (int i = 1; i <= rows; ++i)
        t.fieldData.push_back(
            {.FieldID = i, .FieldTypeID = lacksTarget(i) ? 2 : 1, .DoubleValue = double(i), .UOM = "ft"});
    return t;
}

enum class Fault { Trigger, Constraint, Deferred, LostConnection };
enum class Where { StartOfGroup, MiddleOfGroup, EndOfClosingGroup };

const char* nameOf(Fault f) {
    switch (f) {
        case Fault::Trigger: return "a trigger that raises";
        case Fault::Constraint: return "a constraint that refuses";
        case Fault::Deferred: return "a deferred constraint at COMMIT";
        case Fault::LostConnection: return "a lost connection";
    }
    return "";
}
const char* nameOf(Where w) {
    switch (w) {
        case Where::StartOfGroup: return "at the start of a group";
        case Where::MiddleOfGroup: return "in the middle of a group";
        case Where::EndOfClosingGroup: return "at the last row of the group that closes";
    }
    return "";
}

// The project of one case, on one engine.
class Project {
public:
    Project(bool server, const ProjectTables& tables) {
        if (server)
            m_server = std::make_unique<PgProject>(tables, false);
        else
            m_file = std::make_unique<ProjectFile>(tables);
    }
    bool server() const { return m_server != nullptr; }
    std::string name() const { return server() ? m_server->uri() : m_file->path(); }
    void sql(const std::string& sqlite, const std::string& postgres) const {
        if (server())
            m_server->psql(postgres);
        else
            ASSERT_EQ(m_file->exec(sqlite), 0) << sqlite;
    }
    void endEverySession() const {
        m_server->psql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    std::vector<FieldDataRow> fieldData() const { return server() ? m_server->fieldData() : m_file->fieldData(); }

private:
    std::unique_ptr<ProjectFile> m_file;
    std::unique_ptr<PgProject> m_server;
};

// Makes row `at` fail as `fault` says (a lost connection is made by the run's
// observer instead).
void arm(const Project& project, Fault fault, int at) {
    const std::string id = std::to_string(at);
    switch (fault) {
        case Fault::Trigger:
            // On SQLite the trigger rolls the whole transaction back, as every
            // failure does on PostgreSQL.
            project.sql("CREATE TRIGGER refuse BEFORE UPDATE ON TblFieldData WHEN OLD.FieldID = " + id +
                            " BEGIN SELECT RAISE(ROLLBACK, 'field " + id + " is locked'); END",
                        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "RAISE EXCEPTION 'field % is locked', OLD.\"FieldID\"; END $$; "
                        "CREATE TRIGGER refuse BEFORE UPDATE ON \"TblFieldData\" FOR EACH ROW "
                        "WHEN (OLD.\"FieldID\" = " + id + ") EXECUTE FUNCTION refuse()");
            break;
        case Fault::Constraint:
            // Row 0, which the run leaves alone, holds the unit that row `at`
            // is to get.
            project.sql("INSERT INTO TblFieldData (FieldID, FieldTypeID, UOM) VALUES (0, 1, 'm'); "
                        "CREATE UNIQUE INDEX refuse ON TblFieldData (UOM) WHERE FieldID IN (0, " + id + ")",
                        "INSERT INTO \"TblFieldData\" (\"FieldID\", \"FieldTypeID\", \"UOM\") VALUES (0, 1, 'm'); "
                        "CREATE UNIQUE INDEX refuse ON \"TblFieldData\" (\"UOM\") WHERE \"FieldID\" IN (0, " + id + ")");
            break;
        case Fault::Deferred:
            project.sql("",
                        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "RAISE EXCEPTION 'field % may not change', OLD.\"FieldID\"; END $$; "
                        "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON \"TblFieldData\" "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (OLD.\"FieldID\" = " + id + ") "
                        "EXECUTE FUNCTION refuse()");
            break;
        case Fault::LostConnection:
            break;
    }
}

struct Outcome {
    std::optional<CDaoErrorInfo> failure;
    std::int64_t lastReported = 0;  // the greatest FieldID the run reported
    long long rewritten = 0;        // rows the run was told it rewrote
    std::size_t notFound = 0;       // messages that the set lacks a unit
    std::size_t committed = 0;
};

// Runs the conversion as a host does; a lost connection ends every session
// once the run has reported the row before `at`.
Outcome convert(const Project& project, Fault fault, int at) {
    releaseUOMSetCache();
    Outcome out;
    MessageRecorder messages;
    setRunObserver([&](const RowReport& r) {
        out.lastReported = std::max<std::int64_t>(out.lastReported, r.fieldId);
        if (r.outcome == RowOutcome::Rewritten) ++out.rewritten;
        if (fault == Fault::LostConnection && r.fieldId == at - 1) project.endEverySession();
    });
    {
        CHostApp host;
        CDaoDatabase database;
        try {
            database.Open(project.name());
            host.m_pCurrentDatabase = &database;
            host.addProjectDatabase(KEY, &database);
            TavrolinEntry entry;
            entry.tavrolin(KEY, SET);
        } catch (const CDaoException& error) {
            out.failure = *error.m_pErrorInfo;
        }
        try {
            database.Close();
        } catch (const CDaoException& error) {
            if (!out.failure) out.failure = *error.m_pErrorInfo;
        }
        out.committed = database.CommittedWriteCount();
    }
    setRunObserver({});
    releaseUOMSetCache();
    out.notFound = messages.count(NOT_FOUND);
    return out;
}

// Rows in the unit they were stored in, and rewritten ones, as FieldIDs.
struct Written {
    std::vector<std::int64_t> rewritten;
    bool wholeRows = true;
};
Written writtenRows(const Project& project) {
    Written w;
    for (const FieldDataRow& row : project.fieldData()) {
        const std::int64_t id = *row.FieldID;
        if (id == 0) continue;
        if (row.UOM == "ft") {
            if (row.DoubleValue != double(id)) w.wholeRows = false;
            continue;
        }
        if (row.UOM != (lacksTarget(id) ? "" : "m")) w.wholeRows = false;
        w.rewritten.push_back(id);
    }
    std::sort(w.rewritten.begin(), w.rewritten.end());
    return w;
}

std::size_t messagesUpTo(std::int64_t fieldId) {
    std::size_t n = 0;
    for (std::int64_t i = 1; i <= fieldId; ++i) n += lacksTarget(i);
    return n;
}

void runCase(bool server, Fault fault, Where where) {
    const int group = static_cast<int>(dao::WRITE_GROUP_SIZE);
    const int rows = 2 * group;
    const int at = where == Where::StartOfGroup    ? group + 1
                   : where == Where::MiddleOfGroup ? group + group / 2
                                                   : group;
    SCOPED_TRACE(std::string(server ? "PostgreSQL: " : "SQLite: ") + nameOf(fault) + " " + nameOf(where) +
                 " (row " + std::to_string(at) + " of " + std::to_string(rows) + ")");
    Project project(server, lengths(rows));
    arm(project, fault, at);
    const Outcome out = convert(project, fault, at);
    ASSERT_TRUE(out.failure);
    const std::string text = out.failure->m_strDescription.toUtf8();
    const Written written = writtenRows(project);
    EXPECT_TRUE(written.wholeRows);

    // What the table holds is a run that stopped: rows 1 to n, each counted.
    const auto n = static_cast<std::int64_t>(written.rewritten.size());
    EXPECT_TRUE(n == 0 || written.rewritten.back() == n) << "rewritten rows are not the first " << n << ": " << text;
    EXPECT_EQ(out.committed, static_cast<std::size_t>(n)) << text;
    // Nothing after the update that failed was written, told or shown: the
    // run reported up to the row before it.
    EXPECT_LE(n, out.lastReported) << text;
    // The row whose update failed may have had its own message, told before
    // its update as the run tells it; no row after it has one.
    const std::size_t told = messagesUpTo(out.lastReported);
    EXPECT_TRUE(out.notFound == told || out.notFound == messagesUpTo(out.lastReported + 1))
        << out.notFound << " messages, " << told << " up to row " << out.lastReported << ": " << text;
    EXPECT_EQ(out.rewritten, out.lastReported) << text;

    switch (fault) {
        case Fault::Trigger:
        case Fault::Constraint:
            // The refused row ends the run at once, and nothing before it is lost.
            EXPECT_EQ(out.lastReported, at - 1) << text;
            EXPECT_EQ(n, at - 1) << text;
            EXPECT_EQ(text.find("lost"), std::string::npos) << text;
            break;
        case Fault::Deferred:
            // The check refuses the group's COMMIT: written again one row at
            // a time, the rows before the refused one are kept, the others
            // are counted as lost.
            EXPECT_NE(text.find("may not change"), std::string::npos) << text;
            EXPECT_EQ(n, at - 1) << text;
            if (const std::int64_t lost = out.lastReported - n; lost > 0) {
                const std::string count = "the " + std::to_string(lost) + (lost == 1 ? " update" : " updates");
                EXPECT_NE(text.find(count), std::string::npos) << text;
            }
            break;
        case Fault::LostConnection: {
            // The open group goes with the connection: whole groups are kept,
            // and the error counts what the run was told it rewrote beyond them.
            EXPECT_EQ(n % group, 0) << text;
            if (const std::size_t with = text.find("with it the "); with != std::string::npos)
                EXPECT_EQ(std::stoll(text.substr(with + 12)), out.rewritten - n) << text;
            else
                EXPECT_NE(text.find("57P01"), std::string::npos) << text;
            break;
        }
    }
}

// One engine and one fault, at each place of a group: SQLite checks foreign
// keys only when a connection asks, and has no other deferred constraint; a
// file has no connection to lose.
struct Case {
    bool server;
    Fault fault;
};

class RunFailures : public ::testing::TestWithParam<Case> {};

TEST_P(RunFailures, AFailingUpdateEndsTheRunThereAndTheCountIsWhatTheTableHolds) {
    for (const Where where : {Where::StartOfGroup, Where::MiddleOfGroup, Where::EndOfClosingGroup})
        runCase(GetParam().server, GetParam().fault, where);
}

const Case CASES[] = {{false, Fault::Trigger}, {false, Fault::Constraint}, {true, Fault::Trigger},
                      {true, Fault::Constraint}, {true, Fault::Deferred}, {true, Fault::LostConnection}};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const faults[] = {"Trigger", "Constraint", "Deferred", "LostConnection"};
    return std::string(info.param.server ? "PostgreSQL" : "SQLite") + faults[static_cast<int>(info.param.fault)];
}

INSTANTIATE_TEST_SUITE_P(Engines, RunFailures, ::testing::ValuesIn(CASES), caseName);

}  // namespace
}  // namespace tavrolin::test
