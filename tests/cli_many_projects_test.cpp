// `tavrolin convert` over many projects: each an independent job, side by
// side, one failure stopping none of the others, the worst status last.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ProjectFile.h"

namespace tavrolin {
namespace {

using test::runTavrolin;

// Every stored row, in order, as text.
std::string rowsOf(const std::string& path) {
    // Columns end in a bar and rows in a line break, so a field of 7, a double of 1.5, no long and
    // the unit C read "7|1.500000||C|". An empty column keeps its place, and a value moved to
    // another column shows as a difference.
    test::RawConnection db(path);
    std::string text;
    for (const auto& row : db.query("SELECT FieldID, DoubleValue, LongValue, UOM FROM TblFieldData ORDER BY rowid")) {
        for (const test::SqlValue& v : row) {
            // At most one of the three tests matches a value; one that is neither number nor text
            // adds the bar alone. std::to_string keeps six decimals, so smaller differences
            // between doubles go unseen.
            if (const double* d = std::get_if<double>(&v.value)) text += std::to_string(*d);
            if (const std::int64_t* i = std::get_if<std::int64_t>(&v.value)) text += std::to_string(*i);
            if (const std::string* s = std::get_if<std::string>(&v.value)) text += *s;
            text += '|';
        }
        text += '\n';
    }
    return text;
}

TEST(CliManyProjects, TwentyProjectsFourAtATimeTwoBrokenEighteenConvertedAndTheTwoNamed) {
    test::TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    // The yardstick: the same demo converted by itself in a run of one project. Every project that
    // succeeds below has to end with these rows.
    const std::string expected = dir.file("expected.db");
    std::filesystem::copy_file(demo, expected);
    ASSERT_EQ(runTavrolin({"convert", expected, "--set", "3", "--quiet"}).status, 0);

    std::vector<std::string> projects;
    // All twenty start as copies of one file, so a single expected result serves for all of them.
    for (int i = 0; i < 20; ++i) {
        projects.push_back(dir.file("p" + std::to_string(i) + ".db"));
        std::filesystem::copy_file(demo, projects.back());
    }
    // Broken in two ways: not a database, and a set its units would be
    // read as internal units by.
    std::ofstream(projects[5]) << "not a database\n";
    // The connection is a temporary that goes at the end of this statement, before the command
    // opens the file.
    test::RawConnection(projects[13]).exec("UPDATE TblFieldData SET UOM = 'furlong' WHERE rowid = 7");
    const std::string list = dir.file("projects.txt");
    {
        // The block closes the stream, which flushes the list to disk before the command reads it.
        std::ofstream out(list);
        // Neither the comment nor the empty line may count as a project; either one would push the
        // total below past 20.
        out << "# the plant's projects\n\n";
        for (std::size_t i = 10; i < projects.size(); ++i) out << projects[i] << "\n";
    }
    std::vector<std::string> args{"convert"};
    // The first ten projects are given as arguments and the other ten through the list. Broken
    // project 5 thus arrives by the one way and broken project 13 by the other.
    args.insert(args.end(), projects.begin(), projects.begin() + 10);
    args.insert(args.end(), {"--projects", list, "--set", "3", "--jobs", "4"});
    const test::CommandResult r = runTavrolin(args);
    // Eighteen jobs end with 0 and two with 2; the run reports the worst of them.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("18 of 20 projects done, 2 not"), std::string::npos) << r.out;
    // The path is expected twice: once as the label of the job, and once inside the message
    // itself.
    EXPECT_NE(r.err.find(projects[5] + ": " + projects[5] + " is not a SQLite database"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(projects[13] + ": " + projects[13] + ": 1 stored unit that the catalogue lacks"),
              std::string::npos)
        << r.err;
    const std::string converted = rowsOf(expected);
    for (std::size_t i = 0; i < projects.size(); ++i) {
        // Project 5 now holds plain text, so there are no rows to query.
        if (i == 5) continue;
        // One comparison for both outcomes: the good projects must match the yardstick, and
        // project 13 must differ from it, because a refused project is not converted.
        EXPECT_EQ(rowsOf(projects[i]) == converted, i != 13) << projects[i];
    }

    // JSON: one object a project, in the order given, with its own summary.
    const test::CommandResult json = runTavrolin({"convert", projects[0], projects[5], "--set", "3", "--json", "--dry-run"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"exitStatus\": 0"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"exitStatus\": 2"), std::string::npos) << json.out;
    // Compares where each path is first mentioned, so the objects must follow the order of the
    // arguments and not the order in which the jobs end.
    EXPECT_LT(json.out.find(projects[0]), json.out.find(projects[5])) << json.out;
}

TEST(CliManyProjects, RefusesWhatTakesOneProjectOnlyAndAListItCannotRead) {
    test::TempDir dir;
    const std::string a = dir.file("a.db"), b = dir.file("b.db");
    ASSERT_EQ(runTavrolin({"demo", a}).status, 0);
    ASSERT_EQ(runTavrolin({"demo", b}).status, 0);
    // One backup name cannot serve two projects, so the option is refused as soon as there is more
    // than one.
    const test::CommandResult backup = runTavrolin({"convert", a, b, "--set", "3", "--backup", dir.file("x.db")});
    EXPECT_EQ(backup.status, 2);
    EXPECT_NE(backup.err.find("--backup names one file"), std::string::npos) << backup.err;
    const test::CommandResult missing = runTavrolin({"convert", "--projects", dir.file("none.txt"), "--set", "3"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the project list"), std::string::npos) << missing.err;
    // With neither an argument nor a list there is nothing to convert, which is an error and not
    // an empty success.
    EXPECT_EQ(runTavrolin({"convert", "--set", "3"}).status, 2);
}

TEST(CliManyProjects, AListHoldsNamesNeverOptionsAndAProjectNamedTwiceIsConvertedOnce) {
    test::TempDir dir;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runTavrolin({"demo", demo}).status, 0);
    const std::string expected = dir.file("expected.db");
    std::filesystem::copy_file(demo, expected);
    ASSERT_EQ(runTavrolin({"convert", expected, "--set", "3", "--quiet"}).status, 0);
    // Names that an option parser would take for options, and a project
    // named twice (once through another path to the same file).
    for (const char* name : {"-p.db", "--projects=other.txt", "--help", "twice.db"})
        std::filesystem::copy_file(demo, dir.file(name));
    // This file exists on purpose: if the list's line "--projects=other.txt" were taken for an
    // option, there would be a second list to read.
    std::ofstream(dir.file("other.txt")) << "twice.db\n";
    std::ofstream(dir.file("list.txt")) << "-p.db\n--projects=other.txt\n--help\ntwice.db\n./twice.db\n";

    // env -C sets the working directory of the child alone, so the bare names in the list resolve
    // inside the temporary directory while the test process stays where it is.
    const test::CommandResult r =
        test::runCommand({"/usr/bin/env", "-C", dir.path(), TAVROLIN_CLI_FILE, "convert", "--projects", "list.txt",
                          "--set", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The list has five lines but names four files, as twice.db and ./twice.db are one.
    EXPECT_NE(r.out.find("4 of 4 projects done, 0 not"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("twice.db: converted"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("listed 2 times, converted once"), std::string::npos) << r.out;
    for (const char* name : {"-p.db", "--projects=other.txt", "--help", "twice.db"})
        EXPECT_EQ(rowsOf(dir.file(name)), rowsOf(expected)) << name;

    // The same file under two names given as arguments: it has to be recognised there as well as
    // in a list.
    const test::CommandResult json =
        test::runCommand({"/usr/bin/env", "-C", dir.path(), TAVROLIN_CLI_FILE, "convert", "twice.db", "./twice.db",
                          "--set", "3", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"listed\": 2"), std::string::npos) << json.out;

    // A NUL byte would cut the name short: the line is refused instead.
    std::ofstream(dir.file("nul.txt")) << std::string("twice.db\0.bak\n", 14);
    // The length 14 given above counts the 8 bytes of twice.db, the NUL, the 4 of .bak and the
    // line break. Without it the literal would end at the NUL, and the list would hold a plain
    // valid name.
    const test::CommandResult nul = runTavrolin({"convert", "--projects", dir.file("nul.txt"), "--set", "3"});
    EXPECT_EQ(nul.status, 2);
    EXPECT_NE(nul.err.find("line 1 of the project list"), std::string::npos) << nul.err;
}

TEST(CliManyProjects, TheLibrarysMessagesStandUnderEachProjectsLine) {
    test::TempDir dir;
    const std::string a = dir.file("a.db"), b = dir.file("b.db");
    ASSERT_EQ(runTavrolin({"demo", a}).status, 0);
    ASSERT_EQ(runTavrolin({"demo", b}).status, 0);
    test::RawConnection(b).exec("UPDATE TblFieldData SET UOM = 'furlong' WHERE rowid = 7");
    // The unknown unit that stops a project with status 2 elsewhere is let through by
    // --allow-internal, so the run ends with 0 and the unit is only reported.
    const test::CommandResult r = runTavrolin({"convert", a, b, "--set", "3", "--allow-internal"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t bLine = r.out.find("0  " + b + ": converted");
    ASSERT_NE(bLine, std::string::npos) << r.out;
    // The search starts at b's own line: a message printed above it, among a's, would not count.
    EXPECT_NE(r.out.find("Unit String = \"furlong\"", bLine), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavrolin
