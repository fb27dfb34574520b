// Which stream carries what, and what a reader that goes away does: results
// on standard output, progress, warnings and errors on standard error;
// --quiet leaves only errors; a command that only reads ends quietly with
// 141 when its reader is gone, a command that writes finishes or rolls back
// and its status says what became of the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Command.h"

namespace tavrolin {
namespace {

using test::CommandResult;
using test::runTavrolin;
using test::runTavrolinIntoClosedPipes;
using test::TempDir;

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

class Streams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runTavrolin({"demo", project}).status, 0); }
    std::string rowsOf(const std::string& file) { return runTavrolin({"show", file, "--csv"}).out; }

    TempDir dir;
    const std::string project = dir.file("p.db");
};

TEST_F(Streams, EveryReadOnlyCommandIntoAClosedPipeEndsWith141AndNoWord) {
    const std::vector<std::vector<std::string>> commands = {
        {"units"}, {"units", "--csv"}, {"units", "--json"}, {"units", "--quantity", "Pressure"},
        {"value", "100", "C", "F"}, {"value", "1", "psi", "Pa", "--exact"},
        {"show", project}, {"show", project, "--csv"}, {"show", project, "--json", "--order", "table"},
        {"sets", project}, {"sets", project, "--set", "3"}, {"sets", project, "--json"},
        {"sets", project, "export", "--set", "3"}, {"sets", project, "export", "--set", "3", "--json"},
        {"convert", project, "--set", "3", "-n", "--json"},
        {"--help"}, {"--help-all"}, {"--version"}, {"show", "--help"}, {"sets", project, "import", "--help"},
    };
    for (const auto& args : commands) {
        const CommandResult r = runTavrolinIntoClosedPipes(args, true, false);
        EXPECT_EQ(r.signal, 0) << joined(args);
        EXPECT_EQ(r.status, 141) << joined(args) << ": " << r.err;
        EXPECT_EQ(r.err, "") << joined(args);
    }
}

// A command that writes, its standard output closed: the data is what the
// status says, and standard error tells the report is lost.
TEST_F(Streams, AWriteCommandWithAClosedOutputLeavesItsDataAsItsStatusSays) {
    const std::string expected = dir.file("expected.db");
    ASSERT_EQ(runTavrolin({"demo", expected}).status, 0);
    ASSERT_EQ(runTavrolin({"convert", expected, "--set", "3", "-q"}).status, 0);
    const std::string before = rowsOf(project);

    // Refused (a set the project lacks): 2, and nothing written.
    const CommandResult refused = runTavrolinIntoClosedPipes({"convert", project, "--set", "9"}, true, false);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(rowsOf(project), before);

    // Converted: 1, the rows rewritten, and a line on the report lost.
    const CommandResult converted = runTavrolinIntoClosedPipes({"convert", project, "--set", "3"}, true, false);
    EXPECT_EQ(converted.signal, 0);
    EXPECT_EQ(converted.status, 1) << converted.err;
    EXPECT_NE(converted.err.find("could not write the summary to standard output"), std::string::npos) << converted.err;
    EXPECT_NE(converted.err.find("the run (ok)"), std::string::npos) << converted.err;
    EXPECT_EQ(rowsOf(project), rowsOf(expected));

    // A copy, a set copied and a set deleted: done, and said so.
    const std::string copy = dir.file("copy.db");
    const std::vector<std::vector<std::string>> writes = {
        {"copy", project, copy}, {"restore", copy, "--from", expected},
        {"sets", copy, "copy", "--set", "3", "--to", "7"}, {"sets", copy, "delete", "--set", "1"}};
    for (const auto& args : writes) {
        const CommandResult r = runTavrolinIntoClosedPipes(args, true, false);
        EXPECT_EQ(r.status, 1) << joined(args) << ": " << r.err;
        EXPECT_NE(r.err.find("its report is lost"), std::string::npos) << joined(args) << ": " << r.err;
    }
    EXPECT_EQ(rowsOf(copy), rowsOf(expected));
    EXPECT_NE(runTavrolin({"sets", copy}).out.find("\n7 "), std::string::npos);
    EXPECT_EQ(runTavrolin({"sets", copy, "--set", "1"}).status, 2);

    // A write that fails keeps its own status: the set exists already.
    const CommandResult taken = runTavrolinIntoClosedPipes({"sets", copy, "copy", "--set", "3", "--to", "7"}, true, false);
    EXPECT_EQ(taken.status, 2) << taken.err;
}

TEST_F(Streams, ResultsGoToStandardOutputAndWarningsToStandardError) {
    const CommandResult dry = runTavrolin({"convert", project, "--set", "3", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.rfind("Dry run of " + project, 0), 0u) << dry.out;
    EXPECT_NE(dry.out.find("rows to rewrite by UOM type:"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("nothing was written to"), std::string::npos) << dry.out;
    // The demo project's warnings (fractions cut, currency kept) only.
    EXPECT_EQ(dry.err.rfind("  warning: ", 0), 0u) << dry.err;
    EXPECT_EQ(dry.err.find("Dry run"), std::string::npos) << dry.err;

    const std::string copy = dir.file("copy.db");
    const CommandResult copied = runTavrolin({"copy", project, copy});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out.rfind("Copied " + project + " to " + copy, 0), 0u) << copied.out;
    EXPECT_EQ(copied.err, "");

    const CommandResult set = runTavrolin({"sets", project, "copy", "--set", "3", "--to", "8"});
    EXPECT_EQ(set.out.rfind("UOM set 3 copied to 8: ", 0), 0u) << set.out;
    EXPECT_EQ(set.err, "");

    const CommandResult warned = runTavrolin({"value", "1", "psig", "bar(g)", "--ambient-pressure", "14.7"});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.err.find("warning: --ambient-pressure 14.7"), std::string::npos) << warned.err;
    EXPECT_EQ(test::lines(warned.out).size(), 1u) << warned.out;
}

// -q on every command: no progress, no warning, no report of a write that
// succeeded; what a command that only reads is asked for is printed still.
TEST_F(Streams, QuietOnEveryCommandLeavesOnlyErrors) {
    const std::string copy = dir.file("copy.db"), backup = dir.file("backup.db"), file = dir.file("set.csv");
    struct Case {
        std::vector<std::string> args;
        bool prints;  // asked for a result on standard output
    };
    const std::vector<Case> cases = {
        {{"demo", dir.file("q.db"), "-q"}, false},
        {{"units", "-q", "--quantity", "Pressure"}, true},
        {{"value", "1", "psig", "bar(g)", "--ambient-pressure", "14.7", "-q"}, true},
        {{"convert", project, "--set", "3", "--dry-run", "--quiet"}, false},
        {{"convert", project, "--set", "3", "-q", "--backup", backup}, false},
        {{"sets", project, "--quiet"}, true},
        {{"sets", project, "export", "--set", "3", "-o", file, "-q"}, false},
        {{"sets", project, "-q", "import", file, "--set", "5"}, false},
        {{"sets", project, "copy", "--set", "5", "--to", "6", "-q"}, false},
        {{"sets", project, "delete", "--set", "6", "-q"}, false},
        {{"show", project, "-q", "--limit", "1"}, true},
        {{"copy", project, copy, "-q"}, false},
        {{"restore", copy, "--from", backup, "-q"}, false},
    };
    for (const Case& c : cases) {
        const CommandResult r = runTavrolin(c.args);
        EXPECT_EQ(r.status, 0) << joined(c.args) << ": " << r.err;
        EXPECT_EQ(r.err, "") << joined(c.args);
        EXPECT_EQ(!r.out.empty(), c.prints) << joined(c.args) << ": " << r.out;
    }
    // Errors are told all the same.
    const CommandResult refused = runTavrolin({"convert", project, "--set", "9", "-q"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("tavrolin convert: "), std::string::npos);
}

}  // namespace
}  // namespace tavrolin
