// The checked conversion job called in-process through the job library, as
// hosts and the Python module call it: its hooks, a stop asked for mid-run,
// and the summary it hands back.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/ModuleState.h"
#include "support/Command.h"
#include "support/ProjectFile.h"

namespace tavrolin {
namespace {

using test::FieldDataRow;
using test::ProjectFile;
using test::ProjectTables;
using test::RawConnection;

constexpr int ROWS = 40;

// ROWS lengths of 10 "ft", to be converted into "m" by UOM set 1.
ProjectTables lengths() {
    ProjectTables t;
    for (int i = 0; i < ROWS; ++i)
        t.fieldData.push_back({.FieldID = i + 1, .FieldTypeID = 1, .LongValue = 10, .UOM = "ft"});
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tray Spacing", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
    return t;
}

// A project of three field types, with UOM set 3 mapping each of them.
ProjectTables plant(const char* length, const char* temperature) {
    ProjectTables t;
    t.fieldData = {{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 12.0, .UOM = "ft"},
                   {.FieldID = 2, .FieldTypeID = 2, .DoubleValue = 212.0, .UOM = "F"},
                   {.FieldID = 3, .FieldTypeID = 3, .DoubleValue = 14.7, .UOM = "psig"}};
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tray Spacing", .UOMBasis = "Length"},
                      {.FieldTypeID = 2, .FieldName = "Feed Temperature", .UOMBasis = "Temperature"},
                      {.FieldTypeID = 3, .FieldName = "Top Pressure", .UOMBasis = "Pressure"}};
    t.uomSets = {{.UOMSetID = 3, .UOMType = "Length", .Unit = length},
                 {.UOMSetID = 3, .UOMType = "Temperature", .Unit = temperature},
                 {.UOMSetID = 3, .UOMType = "Pressure", .Unit = "bar(g)"}};
    return t;
}

ConvertRequest requestFor(const ProjectFile& p, std::int32_t set) {
    ConvertRequest r;
    r.project = p.path();
    r.setId = set;
    return r;
}

TEST(ConvertJob, RefusesWhatTheRunCouldNotConvertRightAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const ProjectFile&)> spoil;
        std::int32_t set;
        JobFailure failure;
        const char* said;
    };
    const Case cases[] = {
        {"a set unit the catalogue lacks", [](const ProjectFile& p) { p.exec("UPDATE TblUOMSetDetail SET Unit = 'meter' WHERE UOMType = 'Length'"); },
         3, JobFailure::RefusedByCheck, "1 unit of UOM set 3 that the catalogue lacks (1 row)"},
        {"a type the set lacks", [](const ProjectFile& p) { p.exec("DELETE FROM TblUOMSetDetail WHERE UOMType = 'Pressure'"); },
         3, JobFailure::RefusedByCheck, "1 type that UOM set 3 lacks (1 row)"},
        {"a set the database lacks", [](const ProjectFile&) {}, 33, JobFailure::UnknownUomSet,
         "UOM set 33 is not in"},
    };
    for (const Case& c : cases) {
        ProjectFile p(plant("m", "C"));
        c.spoil(p);
        const std::string before = test::readFile(p.path());
        const ConvertResult result = runConvertJob(requestFor(p, c.set));
        EXPECT_EQ(result.failure, c.failure) << c.name;
        EXPECT_NE(result.errorLine.find(c.said), std::string::npos) << c.name << ": " << result.errorLine;
        EXPECT_EQ(test::readFile(p.path()), before) << c.name;
        if (c.failure == JobFailure::RefusedByCheck) {
            ASSERT_TRUE(result.summary) << c.name;
            EXPECT_EQ(result.summary->status, RunStatus::Refused);
            EXPECT_TRUE(result.summary->check.any());
            EXPECT_EQ(result.summary->rowsRewritten, 0);
        }
    }
}

TEST(ConvertJob, ADryRunTellsWhatWouldChangeAndWritesNothing) {
    ProjectFile p(plant("m", "C"));
    const std::string before = test::readFile(p.path());
    ConvertRequest r = requestFor(p, 3);
    r.dryRun = true;
    const ConvertResult result = runConvertJob(r);
    ASSERT_TRUE(result.ok()) << result.errorLine;
    EXPECT_EQ(test::readFile(p.path()), before);
    EXPECT_EQ(result.summary->rowsRewritten, 3);
    ASSERT_EQ(result.summary->preview.size(), 3u);
    EXPECT_EQ(result.summary->preview[1].fromUnit, "F");
    EXPECT_EQ(result.summary->preview[1].toUnit, "C");
    EXPECT_NEAR(result.summary->preview[1].after, 100.0, 1e-9);
}

TEST(ConvertJob, ADryRunTellsEveryRowByTypeAndWarnsOfFractionsAndCurrencies) {
    ProjectTables t;
    for (int i = 0; i < 15; ++i)
        t.fieldData.push_back({.FieldID = 100 + i, .FieldTypeID = 1, .LongValue = 24, .UOM = "in"});
    t.fieldData.push_back({.FieldID = 200, .FieldTypeID = 1, .LongValue = 25, .UOM = "mm"});
    t.fieldData.push_back({.FieldID = 300, .FieldTypeID = 2, .DoubleValue = 0.4795, .UOM = "USD/lb"});
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Nozzle Size", .UOMBasis = "Length"},
                      {.FieldTypeID = 2, .FieldName = "Feed Price", .UOMBasis = "PricePerMass"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "mm"},
                 {.UOMSetID = 1, .UOMType = "PricePerMass", .Unit = "euro/kg"}};
    ProjectFile p(t);
    ConvertRequest r = requestFor(p, 1);
    r.dryRun = true;
    r.previewLimit = 0;
    const ConvertResult result = runConvertJob(r);
    ASSERT_TRUE(result.ok()) << result.errorLine;
    const ConvertSummary& s = *result.summary;
    EXPECT_EQ(s.rowsRewritten, 17);
    EXPECT_EQ(s.rowsChanged, 16);  // 25 "mm" stays as it is
    EXPECT_EQ(s.preview.size(), 16u);  // all of them, past the default 10
    ASSERT_EQ(s.byType.size(), 3u);
    EXPECT_EQ(s.byType[0].uomType, "Length");
    EXPECT_EQ(s.byType[0].fromUnit, "in");
    EXPECT_EQ(s.byType[0].toUnit, "mm");
    EXPECT_EQ(s.byType[0].rows, 15);
    EXPECT_EQ(s.byType[1].fromUnit, "mm");
    // 24 "in" is 609.6 "mm", stored as 609.
    EXPECT_EQ(s.fractionsLost.rows, 15);
    EXPECT_NEAR(s.fractionsLost.largest, 0.6, 1e-9);
    EXPECT_EQ(s.fractionsLost.largestFieldId, 100);
    ASSERT_EQ(s.currencyKept.size(), 1u);
    EXPECT_EQ(s.currencyKept[0].fromUnit, "USD/lb");
    EXPECT_EQ(s.currencyKept[0].toUnit, "euro/kg");
    EXPECT_EQ(s.currencyKept[0].rows, 1);

    // The run itself carries the same warnings, and succeeds.
    r.dryRun = false;
    const ConvertResult run = runConvertJob(r);
    ASSERT_TRUE(run.ok()) << run.errorLine;
    EXPECT_EQ(run.summary->fractionsLost.rows, 15);
    EXPECT_EQ(run.summary->currencyKept.size(), 1u);
    EXPECT_TRUE(run.summary->byType.empty());
    EXPECT_EQ(p.fieldData()[0].LongValue, 609);
}

TEST(ConvertJob, ABackupHoldsTheProjectAsItWasAndIsNeverOverwritten) {
    ProjectFile p(plant("m", "C"));
    const std::string before = test::readFile(p.path());
    ConvertRequest r = requestFor(p, 3);
    r.backup = p.sibling("before.db");
    const ConvertResult result = runConvertJob(r);
    ASSERT_TRUE(result.ok()) << result.errorLine;
    EXPECT_EQ(result.summary->backup, p.sibling("before.db"));
    EXPECT_EQ(p.fieldData()[0].UOM, "m");
    RawConnection backup(p.sibling("before.db"));
    EXPECT_EQ(std::get<std::string>(backup.query("SELECT UOM FROM TblFieldData WHERE FieldID = 1")[0][0].value), "ft");

    // The same name again, and an empty one, are refused before anything.
    for (const std::string& name : {p.sibling("before.db"), std::string(), std::string("  ")}) {
        const std::string now = test::readFile(p.path());
        r.backup = name;
        const ConvertResult again = runConvertJob(r);
        EXPECT_EQ(again.failure, name.empty() || name == "  " ? JobFailure::InvalidRequest : JobFailure::Exists)
            << "'" << name << "': " << again.errorLine;
        EXPECT_EQ(again.fault.kind, again.failure);
        if (again.failure == JobFailure::Exists) {
            EXPECT_EQ(again.fault.existing, name);
        } else {
            EXPECT_EQ(again.fault.parameter, Parameter::Backup);
        }
        EXPECT_EQ(test::readFile(p.path()), now);
    }
}

TEST(ConvertJob, TheSummaryIsWhatConvertJsonPrints) {
    ProjectFile ours(plant("m", "C"));
    ProjectFile theirs(plant("m", "C"));
    ConvertRequest r = requestFor(ours, 3);
    r.allowInternal = true;
    ours.exec("UPDATE TblFieldData SET UOM = 'furlong' WHERE FieldID = 1");
    theirs.exec("UPDATE TblFieldData SET UOM = 'furlong' WHERE FieldID = 1");
    const ConvertResult result = runConvertJob(r);
    ASSERT_TRUE(result.ok()) << result.errorLine;
    const test::CommandResult command =
        test::runTavrolin({"convert", theirs.path(), "--set", "3", "--allow-internal", "--json"});
    ASSERT_EQ(command.status, 0) << command.err;
    std::string expected = command.out;
    for (std::size_t at; (at = expected.find(theirs.path())) != std::string::npos;)
        expected.replace(at, theirs.path().size(), ours.path());
    EXPECT_EQ(toJson(*result.summary) + "\n", expected);
}

TEST(ConvertJob, TwoProjectsInOneProcessEachTakeTheSetOfTheirOwnDatabase) {
    // Set 3 differs on purpose: the library's cache keeps a set by its id
    // alone, and the job must not convert the second with the first's.
    ProjectFile metric(plant("m", "C"));
    ProjectFile imperial(plant("in", "K"));
    ASSERT_TRUE(runConvertJob(requestFor(metric, 3)).ok());
    ASSERT_TRUE(runConvertJob(requestFor(imperial, 3)).ok());
    const std::vector<FieldDataRow> m = metric.fieldData(), i = imperial.fieldData();
    EXPECT_EQ(m[0].UOM, "m");
    EXPECT_NEAR(*m[0].DoubleValue, 3.6576, 1e-12);
    EXPECT_EQ(m[1].UOM, "C");
    EXPECT_NEAR(*m[1].DoubleValue, 100.0, 1e-9);
    EXPECT_EQ(i[0].UOM, "in");
    EXPECT_NEAR(*i[0].DoubleValue, 144.0, 1e-9);
    EXPECT_EQ(i[1].UOM, "K");
    EXPECT_NEAR(*i[1].DoubleValue, 373.15, 1e-9);
    // And back to the first database, whose set is read again.
    ProjectFile again(plant("m", "C"));
    ASSERT_TRUE(runConvertJob(requestFor(again, 3)).ok());
    EXPECT_EQ(again.fieldData()[0].UOM, "m");
}

TEST(ConvertJob, AHostsOwnApplicationObjectIsPutBackAndItsDatabasesAreNotTouched) {
    CHostApp host;  // current: the job runs with its own and puts this one back
    ProjectFile other(plant("m", "C"));
    CDaoDatabase hostsDatabase;
    hostsDatabase.Open(other.path());
    host.m_pCurrentDatabase = &hostsDatabase;
    host.addProjectDatabase(1, &hostsDatabase);
    ProjectFile p(plant("in", "K"));
    ASSERT_TRUE(runConvertJob(requestFor(p, 3)).ok());
    EXPECT_EQ(AfxGetModuleState()->m_pCurrentWinApp, &host);
    EXPECT_EQ(p.fieldData()[0].UOM, "in");
    hostsDatabase.Close();
    EXPECT_EQ(other.fieldData()[0].UOM, "ft");
}

TEST(ConvertJob, AStopRequestEndsTheRunWithTheRowsWrittenKeptAndCounted) {
    ProjectFile p(lengths());
    ConvertRequest request;
    request.project = p.path();
    request.setId = 1;
    long long progressCalls = 0, lastTotal = 0;
    ConvertHooks hooks;
    hooks.onProgress = [&](long long done, long long total) {
        progressCalls = done;
        lastTotal = total;
    };
    hooks.progressEveryRows = 1;
    hooks.stopRequested = [&] { return progressCalls >= 5; };
    const ConvertResult outcome = runConvertJob(request, hooks);
    EXPECT_EQ(outcome.failure, JobFailure::Stopped);
    EXPECT_NE(outcome.errorLine.find("stopped"), std::string::npos) << outcome.errorLine;
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->status, RunStatus::Cancelled);
    EXPECT_EQ(outcome.summary->rowsRewritten, 5);
    EXPECT_EQ(outcome.summary->rowsLost, 0);
    EXPECT_EQ(lastTotal, ROWS);
    int converted = 0;
    for (const FieldDataRow& r : p.fieldData()) {
        if (r.UOM == "m") {
            ++converted;
            EXPECT_EQ(r.LongValue, 3);
        } else {
            EXPECT_EQ(r.UOM, "ft");
            EXPECT_EQ(r.LongValue, 10);
        }
    }
    EXPECT_EQ(converted, 5);

    // A second run finishes the job.
    const ConvertResult again = runConvertJob(request, {});
    EXPECT_TRUE(again.ok()) << again.errorLine;
    for (const FieldDataRow& r : p.fieldData()) EXPECT_EQ(r.UOM, "m");
}

TEST(ConvertJob, ProgressIsToldAtTheIntervalAskedAndAfterTheLastRow) {
    for (const auto& [every, expected] : {std::pair{16LL, std::vector<long long>{16, 32, ROWS}},
                                          std::pair{10LL, std::vector<long long>{10, 20, 30, ROWS}},
                                          std::pair{0LL, std::vector<long long>{}}}) {
        ProjectFile p(lengths());
        ConvertRequest request;
        request.project = p.path();
        request.setId = 1;
        std::vector<long long> told;
        ConvertHooks hooks;
        hooks.onProgress = [&](long long done, long long total) {
            EXPECT_EQ(total, ROWS);
            told.push_back(done);
        };
        hooks.progressEveryRows = every;
        ASSERT_TRUE(runConvertJob(request, hooks).ok());
        if (every > 0) {
            EXPECT_EQ(told, expected) << every;
        } else {
            // Below 1 counts as 1: every row.
            ASSERT_EQ(told.size(), static_cast<std::size_t>(ROWS));
            EXPECT_EQ(told.back(), ROWS);
        }
    }
}

// A hook that throws stops the run as a stop request does, with the
// exception's text; what was written before stays, counted; nothing is
// thrown out of the job.
TEST(ConvertJob, AHookThatThrowsEndsTheRunAsStoppedWithItsText) {
    struct Case {
        const char* name;
        std::function<void(ConvertHooks&, long long&)> hook;
        const char* said;
        long long rewritten;
    };
    const Case cases[] = {
        {"onProgress",
         [](ConvertHooks& h, long long&) {
             h.progressEveryRows = 5;
             h.onProgress = [](long long done, long long) {
                 if (done == 10) throw std::runtime_error("the bar broke");
             };
         },
         "onProgress threw: the bar broke", 10},
        {"stopRequested",
         [](ConvertHooks& h, long long& rows) {
             h.stopRequested = [&rows] {
                 if (++rows == 7) throw 42;
                 return false;
             };
         },
         "stopRequested threw an exception that is not a std::exception", 7},
        {"onMessage",
         [](ConvertHooks& h, long long&) {
             h.onMessage = [](const std::string&) { throw std::invalid_argument("no room for messages"); };
         },
         "onMessage threw: no room for messages", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFile p(lengths());
        // Unknown units make the run show a message at the first row.
        if (std::string(c.name) == "onMessage") p.exec("UPDATE TblUOMSetDetail SET Unit = 'meter'");
        ConvertRequest request;
        request.project = p.path();
        request.setId = 1;
        request.allowInternal = true;
        ConvertHooks hooks;
        long long rows = 0;
        c.hook(hooks, rows);
        ConvertResult outcome;
        EXPECT_NO_THROW(outcome = runConvertJob(request, hooks));
        EXPECT_EQ(outcome.failure, JobFailure::Stopped) << outcome.errorLine;
        EXPECT_NE(outcome.errorLine.find(c.said), std::string::npos) << outcome.errorLine;
        EXPECT_NE(outcome.fault.value.find(c.said), std::string::npos) << outcome.fault.value;
        ASSERT_TRUE(outcome.summary);
        EXPECT_EQ(outcome.summary->status, RunStatus::Cancelled);
        EXPECT_EQ(outcome.summary->rowsRewritten, c.rewritten);
        EXPECT_EQ(outcome.summary->rowsLost, 0);
        long long converted = 0;
        for (const FieldDataRow& r : p.fieldData()) converted += r.UOM != "ft";
        EXPECT_EQ(converted, c.rewritten);
    }
}

TEST(ConvertJob, TheLineOnAStoppedRunCountsInGoodEnglish) {
    for (const auto& [stopAfter, said] : {std::pair{1, "the 1 row rewritten before it is kept"},
                                          std::pair{2, "the 2 rows rewritten before it are kept"}}) {
        ProjectFile p(lengths());
        ConvertRequest request;
        request.project = p.path();
        request.setId = 1;
        long long done = 0;
        ConvertHooks hooks;
        hooks.onProgress = [&](long long n, long long) { done = n; };
        hooks.progressEveryRows = 1;
        hooks.stopRequested = [&, stop = stopAfter] { return done >= stop; };
        const ConvertResult outcome = runConvertJob(request, hooks);
        EXPECT_NE(outcome.errorLine.find(said), std::string::npos) << outcome.errorLine;
    }
}

TEST(ConvertJob, MessagesReachTheHookAndTheSummaryCountsThem) {
    ProjectFile p(lengths());
    p.exec("UPDATE TblUOMSetDetail SET Unit = 'meter'");
    ConvertRequest request;
    request.project = p.path();
    request.setId = 1;
    request.allowInternal = true;
    std::vector<std::string> messages;
    ConvertHooks hooks;
    hooks.onMessage = [&](const std::string& text) { messages.push_back(text); };
    const ConvertResult outcome = runConvertJob(request, hooks);
    ASSERT_TRUE(outcome.ok()) << outcome.errorLine;
    // Each job reads its UOM set afresh, also after a job with the same set
    // id on another database in this process.
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(ROWS)) << toJson(*outcome.summary);
    ASSERT_EQ(outcome.summary->messages.size(), 1u);
    EXPECT_EQ(outcome.summary->messages[0].count, ROWS);
    ASSERT_EQ(outcome.summary->check.setUnitsNotInCatalogue.size(), 1u);
    EXPECT_EQ(outcome.summary->check.setUnitsNotInCatalogue[0].unit, "meter");
}

TEST(ConvertJob, ARefusalBeforeReadingHasNoSummaryAndNamesNoPassword) {
    struct Case {
        ConvertRequest request;
        JobFailure failure;
        const char* said;
    };
    const auto request = [](const char* project, double ambient, int busyMs) {
        ConvertRequest r;
        r.project = project;
        r.setId = 1;
        r.ambientPressure = ambient;
        r.busyTimeoutMs = busyMs;
        return r;
    };
    const Case cases[] = {
        {request("/nonexistent/p.db", 101325, 5000), JobFailure::NotFound, "no such file"},
        {request("p.db", -1, 5000), JobFailure::InvalidRequest, "ambientPressure must be"},
        {request("p.db", 101325, -1), JobFailure::InvalidRequest, "busyTimeoutMs must not"},
    };
    for (const Case& c : cases) {
        const ConvertResult outcome = runConvertJob(c.request, {});
        EXPECT_EQ(outcome.failure, c.failure) << c.said;
        EXPECT_NE(outcome.errorLine.find(c.said), std::string::npos) << outcome.errorLine;
        EXPECT_FALSE(outcome.summary);
    }
    ConvertRequest server;
    server.project = "postgresql://ann:s3cret@127.0.0.1:1/plant";
    server.setId = 1;
    const ConvertResult outcome = runConvertJob(server, {});
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.errorLine.empty());
    EXPECT_EQ(outcome.errorLine.find("s3cret"), std::string::npos) << outcome.errorLine;
}

}  // namespace
}  // namespace tavrolin
