// The checked conversion job called in-process through the job library, as
// hosts and the Python module call it: its hooks, a stop asked for mid-run,
// and the summary it hands back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "support/Command.h"
#include "support/ProjectFile.h"

namespace tavrolin {
namespace {

using test::FieldDataRow;
using test::ProjectFile;
using test::ProjectTables;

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
        {request("p.db", -1, 5000), JobFailure::InvalidRequest, "--ambient-pressure"},
        {request("p.db", 101325, -1), JobFailure::InvalidRequest, "--busy-timeout"},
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
