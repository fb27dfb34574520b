// The tavrolin command as a user meets it: output, messages and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

using test::lines;
using test::readFile;
using test::runTavrolin;
using test::TempDir;

TEST(CliUnits, CsvListsEveryRowReadingBackToTheCatalogue) {
    const test::CommandResult r = runTavrolin({"units", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    // One line more than the catalogue, for the header. It has to be fatal, since the loop below
    // indexes rows by catalogue position.
    ASSERT_EQ(rows.size(), UNIT_COUNT + 1);
    EXPECT_EQ(rows[0], "index,name,basis,factor,offset");
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        // No catalogue name holds a comma or a quote, so splitting is enough.
        std::vector<std::string> f;
        std::stringstream s(rows[i + 1]);
        // getline yields no field after a trailing comma, so a row with an empty offset splits
        // into four and fails the count below.
        for (std::string field; std::getline(s, field, ',');) f.push_back(field);
        ASSERT_EQ(f.size(), 5u) << rows[i + 1];
        const UnitDef& def = UnitCatalogue[i];
        EXPECT_EQ(f[0], std::to_string(i));
        EXPECT_EQ(f[1], CString(def.name).toUtf8());
        EXPECT_EQ(std::stoi(f[2]), def.basis);
        // Compared without tolerance: the factor has to be printed with enough digits for strtod
        // to give back the very same double, and the offset likewise.
        EXPECT_EQ(std::strtod(f[3].c_str(), nullptr), def.factor) << f[1];
        EXPECT_EQ(std::strtod(f[4].c_str(), nullptr), def.offset) << f[1];
    }
}

TEST(CliValue, PrintsTheConvertedNumberAlone) {
    // The arguments that follow the word "value", and the exact output with its line break. The
    // failure message prints the first three, so a case needs at least that many.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The pressure cases show when ambient pressure counts. 14.7 psig is 1.0135293231 bar(g)
    // whatever the ambient pressure, because both units are gauge. To absolute bar it is added:
    // 1.01325 by default gives 2.0267793231, and 100000 Pa, which is 1 bar, gives 2.0135293231.
    // The --exact results keep the rounding of double arithmetic, so -40 C prints as
    // 233.14999999999998 K there and as 233.15 at ten digits.
    const Case cases[] = {
        // For people: 10 significant digits, as the first tries expect.
        {{"100", "C", "F"}, "212\n"},
        {{"-40", "F", "C"}, "-40\n"},
        {{"100", "F", "C"}, "37.77777778\n"},
        {{"14.7", "psig", "bar(g)"}, "1.013529323\n"},
        {{"14.7", "psig", "bar", "--digits", "12"}, "2.0267793231\n"},
        {{"-40", "C", "K"}, "233.15\n"},
        {{"10", "kg", "g", "--molar-mass", "2"}, "10000\n"},
        // For programs: every digit, the shortest form that reads back.
        {{"100", "F", "C", "--exact"}, "37.77777777777783\n"},
        {{"100", "C", "F", "--digits", "17"}, "211.99999999999991\n"},
        {{"14.7", "psig", "bar(g)", "--ambient-pressure", "100000", "--exact"}, "1.0135293231\n"},
        {{"14.7", "psig", "bar", "--ambient-pressure", "100000", "--exact"}, "2.0135293231\n"},
        {{"-40", "C", "K", "--exact"}, "233.14999999999998\n"},
        // The no-value mark passes through whatever the units.
        {{"1e35", "nonsense", "C"}, "1e+35\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"value"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CommandResult r = runTavrolin(args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    }
}

TEST(CliValue, RefusesUnknownUnitsAndNonNumbers) {
    const test::CommandResult unknown = runTavrolin({"value", "1", "furlong", "m"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    // One line of the command's own, not the library's message.
    EXPECT_EQ(unknown.err.find("Could not convert"), std::string::npos) << unknown.err;
    // One line break in all means that a single line was printed.
    EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 1) << unknown.err;
    EXPECT_NE(unknown.err.find("\"furlong\" is not in the catalogue"), std::string::npos) << unknown.err;

    // Several of these would get past a bare strtod: it takes nan, inf, 0x10 and a leading blank,
    // turns 1e999 into infinity, and reads 1.5x and 1e as far as the first character that does not
    // fit. The command accepts only a finite decimal number that fills the whole argument.
    for (const char* bad : {"abc", "1.5x", "", "1e999", "nan", "inf", "0x10", " 1", "1e", "."}) {
        const test::CommandResult r = runTavrolin({"value", bad, "m", "ft"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
    }
    // The target unit is left out.
    EXPECT_EQ(runTavrolin({"value", "1", "m"}).status, 2);
    const test::CommandResult unknownCommand = runTavrolin({"frobnicate"});
    EXPECT_EQ(unknownCommand.status, 2);
    EXPECT_NE(unknownCommand.err.find("unknown command 'frobnicate'"), std::string::npos) << unknownCommand.err;
    EXPECT_EQ(runTavrolin({"value", "--help"}).status, 0);
}

// Gives each test its own directory with a fresh demo project in it, so a test may convert or
// damage the file without touching the next one.
class CliConvert : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.file("project.db");
        ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    }
    TempDir dir;
    std::string project;
};

TEST_F(CliConvert, ConvertsTheDemoAndSummarisesAsJson) {
    const test::CommandResult r = runTavrolin({"convert", project, "--set", "3", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], "ok");
    EXPECT_EQ(j["uomSetId"], 3);
    // No --ambient-pressure was given, so this is the default, one standard atmosphere in pascals.
    EXPECT_EQ(j["ambientPressurePa"], 101325.0);
    EXPECT_GT(j["rowsRewritten"].get<long>(), 200);
    // The books must balance: a row that was read is either rewritten or counted under exactly one
    // reason for leaving it alone. With 250 rows read and 210 rewritten, the reasons would have to
    // add up to 40.
    EXPECT_EQ(j["rowsRead"].get<long>(),
              j["rowsRewritten"].get<long>() + [&] {
                  long n = 0;
                  for (const auto& [k, v] : j["rowsLeftAlone"].items()) n += v.get<long>();
                  return n;
              }());
    EXPECT_GT(j["rowsLeftAlone"]["percent"].get<long>(), 0);
    EXPECT_EQ(r.err.find("Could not"), std::string::npos) << "quiet run printed messages: " << r.err;

    // Reads the stored units back through a second command, so the check rests on the file and not
    // on what the summary claims. The quotes in the search keep lb/h from matching inside a longer
    // unit.
    const test::CommandResult shown = runTavrolin({"show", project});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("\"kg/h\""), std::string::npos);
    EXPECT_EQ(shown.out.find("\"lb/h\""), std::string::npos);
}

TEST_F(CliConvert, DryRunLeavesTheFileBitForBit) {
    const std::string before = readFile(project);
    const test::CommandResult r = runTavrolin({"convert", project, "--set", "1", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The messages about single rows are told in a dry run too, on standard error.
    EXPECT_NE(r.err.find("FieldID"), std::string::npos) << r.err;
    // Compares bytes, not rows: a transaction that changed no value but touched SQLite's header
    // would fail here.
    EXPECT_EQ(readFile(project), before);
}

TEST_F(CliConvert, BackupIsWrittenOnceAndNeverOverwritten) {
    const std::string before = readFile(project);
    const std::string backup = dir.file("backup.db");
    // The first run converts the project after the backup is made, so from here on the two files
    // differ.
    ASSERT_EQ(runTavrolin({"convert", project, "--set", "2", "--backup", backup, "--quiet"}).status, 0);
    EXPECT_NE(readFile(project), before);
    // Asks for another set, so this run would have had work to do; the name already taken is what
    // stops it.
    const test::CommandResult again = runTavrolin({"convert", project, "--set", "1", "--backup", backup});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("exists"), std::string::npos);
    // The backup holds the project as it was before the first run, and the
    // refused run left it so.
    const test::CommandResult shown = runTavrolin({"show", backup, "--limit", "3"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("\"C\""), std::string::npos) << shown.out;
    // The same three rows, looked at in the project: "C" is gone there and still stands in the
    // backup, which shows that the backup holds the older state.
    EXPECT_EQ(runTavrolin({"show", project, "--limit", "3"}).out.find("\"C\""), std::string::npos);
}

TEST_F(CliConvert, ABackupThatIsRefusedOrFailsIsToldSoAndNothingIsConverted) {
    const std::string taken = dir.file("taken.db");
    std::ofstream(taken) << "x";
    const std::string before = readFile(project);
    // A name that is taken is refused before the project is read, with no
    // summary; a backup that fails as it is written ends the job with one.
    struct Case {
        std::string backup;
        bool dryRun;
        int status;
        const char* told;
        const char* json;  // the summary's status, or none
    };
    // No file can be created in /proc, not even by root, so this backup fails whoever runs the
    // tests. Each name is tried with and without --dry-run and must end alike, since a dry run
    // writes the backup as well.
    const Case cases[] = {
        {"/proc/no-backup-here.db", false, 3, "nothing was converted", "databaseError"},
        {"/proc/no-backup-here.db", true, 3, "nothing was converted", "databaseError"},
        {taken, false, 2, "exists already", nullptr},
        {taken, true, 2, "exists already", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert", project, "--set", "3", "--backup", c.backup};
        if (c.dryRun) args.push_back("--dry-run");
        const test::CommandResult text = runTavrolin(args);
        EXPECT_EQ(text.status, c.status) << c.backup << text.err;
        // Both streams are joined, because a claim that the backup was written would be wrong on
        // either of them.
        EXPECT_EQ((text.out + text.err).find("backup written"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("Converted"), std::string::npos) << text.out;
        EXPECT_NE(text.err.find(c.told), std::string::npos) << text.err;
        // The same command once more for its JSON. It meets the same state, as the first attempt
        // may not have changed the project or made a backup.
        args.push_back("--json");
        const test::CommandResult json = runTavrolin(args);
        EXPECT_EQ(json.status, c.status) << c.backup << json.err;
        if (!c.json) {
            // A name refused at the start leaves standard output empty, so there is nothing to
            // parse and the checks on the summary are skipped.
            EXPECT_EQ(json.out, "");
            continue;
        }
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["status"], c.json) << json.out;
        EXPECT_FALSE(j.contains("backup")) << json.out;
        EXPECT_EQ(j["rowsRewritten"], 0);
        // value() with a default gives an empty string when the key is missing, so the test fails
        // with the JSON printed instead of throwing.
        EXPECT_NE(j.value("error", std::string()).find("nothing was converted"), std::string::npos) << json.out;
    }
    EXPECT_EQ(readFile(project), before);
    EXPECT_EQ(readFile(taken), "x");
}

TEST_F(CliConvert, ACopyOrBackupMayBeReadByWhomItsSourceMayWithinTheUmask) {
    struct Case {
        // Permission bits of the project, the umask as the shell takes it, and the bits expected
        // on the new file.
        mode_t source;
        const char* umask;
        mode_t made;
    };
    // The expected mode is the source's mode less the bits of the umask: 0660 under 022 gives
    // 0640, 0644 under 077 gives 0600, and 0666 under 000 stays as it is. A source of 0600 under
    // 022 has to stay 0600, where a file made with the usual defaults would come out as 0644 and
    // be readable by everyone.
    const Case cases[] = {{0600, "022", 0600}, {0640, "022", 0640}, {0660, "022", 0640},
                          {0660, "002", 0660}, {0644, "077", 0600}, {0666, "000", 0666}};
    // Numbers the targets across all cases, since a backup refuses a name that exists already.
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(project.c_str(), c.source), 0);
        for (const char* made : {"copy", "backup", "dry-run backup"}) {
            const std::string target = dir.file("made" + std::to_string(n++) + ".db");
            // The umask is set in a child shell, which leaves that of the test process alone. exec
            // then puts the command in the shell's place, so the status is the command's own.
            std::string command = std::string("umask ") + c.umask + " && exec '" + TAVROLIN_CLI_FILE + "' ";
            command += std::string(made) == "copy" ? "copy '" + project + "' '" + target + "'"
                                                   : "convert '" + project + "' --set 3 --quiet --backup '" + target + "'" +
                                                         (std::string(made) == "dry-run backup" ? " --dry-run" : "");
            const test::CommandResult r = test::runCommand({"/bin/sh", "-c", command});
            ASSERT_EQ(r.status, 0) << command << r.err;
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // The mask drops the file type, which st_mode carries beside the permission bits.
            EXPECT_EQ(st.st_mode & 0777, c.made) << made << " of a " << std::oct << c.source << " file, umask " << c.umask;
        }
    }
    // The source's group, where its owner may give it (root may give any).
    if (::geteuid() == 0) {
        // An owner of -1 leaves the owner unchanged, so only the group is set. These checks run
        // under root alone; for other users the test ends after the modes.
        ASSERT_EQ(::chown(project.c_str(), static_cast<uid_t>(-1), 65534), 0);
        ASSERT_EQ(::chmod(project.c_str(), 0640), 0);
        const std::string target = dir.file("grouped.db");
        ASSERT_EQ(runTavrolin({"copy", project, target}).status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

TEST_F(CliConvert, RefusesWhatIsNotThere) {
    // The message has to list the sets the project does hold, so the user can choose one without a
    // second command.
    const test::CommandResult unknownSet = runTavrolin({"convert", project, "--set", "42"});
    EXPECT_EQ(unknownSet.status, 2);
    EXPECT_NE(unknownSet.err.find("holds sets 1, 2, 3"), std::string::npos) << unknownSet.err;

    const std::string text = dir.file("notes.txt");
    {
        FILE* f = std::fopen(text.c_str(), "w");
        std::fputs("not a database, just words\n", f);
        std::fclose(f);
    }
    // Four refusals that share status 2: a file that is no database, a file that does not exist, a
    // run with no set named, and a negative ambient pressure.
    EXPECT_EQ(runTavrolin({"convert", text, "--set", "1"}).status, 2);
    EXPECT_EQ(runTavrolin({"convert", dir.file("missing.db"), "--set", "1"}).status, 2);
    EXPECT_EQ(runTavrolin({"convert", project}).status, 2);
    EXPECT_EQ(runTavrolin({"convert", project, "--set", "1", "--ambient-pressure", "-5"}).status, 2);

    const test::CommandResult sets = runTavrolin({"sets", project});
    EXPECT_EQ(sets.status, 0);
    // A header line and the three sets.
    ASSERT_EQ(lines(sets.out).size(), 4u);
    EXPECT_EQ(lines(sets.out)[0].rfind("id", 0), 0u) << sets.out;
}

// Changes a project behind the command's back. A failed ASSERT here leaves only this function and
// the caller goes on, so a database that could not be opened shows up as further failures there.
void execSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and has to go back through its own free, which accepts
    // the null left by a successful call.
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(CliConvert, AProjectTheRunCannotUseIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        // The statement that spoils the project, the exit status that has to follow, and a part of
        // the message.
        const char* change;
        int status;
        const char* said;
    };
    // Two kinds of trouble: a table or column the run depends on is gone, which is a refusal with
    // status 2; or the layout is fine and a stored value has the wrong type, which is found as the
    // rows are read and ends with 3.
    const Case cases[] = {
        // A set whose units cannot be read would turn every value into internal units.
        {"ALTER TABLE TblUOMSetDetail RENAME COLUMN Unit TO Units", 2, "no readable UOM sets"},
        {"DROP TABLE TblFieldLibrary", 2, "not a project database"},
        {"ALTER TABLE TblFieldData DROP COLUMN OpFieldID", 2, "not a project database"},
        {"UPDATE TblFieldData SET DoubleValue = 'twelve' WHERE rowid = 50", 3, "nothing was written"},
        {"UPDATE TblFieldData SET StringValue = x'00ff' WHERE rowid = 60", 3, "StringValue"},
    };
    for (const Case& c : cases) {
        // Each change gets a demo of its own, so the damage of one case cannot decide the outcome
        // of the next.
        TempDir caseDir;
        const std::string file = caseDir.file("p.db");
        ASSERT_EQ(runTavrolin({"demo", file}).status, 0);
        execSql(file, c.change);
        // Taken after the change, so the comparison below covers the run alone.
        const std::string before = readFile(file);
        const test::CommandResult r = runTavrolin({"convert", file, "--set", "3"});
        EXPECT_EQ(r.status, c.status) << c.change << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.change << ": " << r.err;
        // The run is not quiet, yet the reason has to be the only line: no messages about rows may
        // come before it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.change << ": " << r.err;
        EXPECT_EQ(readFile(file), before) << c.change;
    }
}

TEST_F(CliConvert, AnUpdateFailingMidRunExitsThreeAndKeepsEarlierRows) {
    // ABORT undoes the one statement; ROLLBACK makes SQLite undo the whole
    // open transaction, and the rows written before it must still be kept.
    for (const char* action : {"ABORT", "ROLLBACK"}) {
        TempDir caseDir;
        const std::string file = caseDir.file("p.db");
        ASSERT_EQ(runTavrolin({"demo", file}).status, 0);
        // The trigger refuses the update of row 40 and of no other, so the run fails after it has
        // begun to write.
        const std::string trigger = std::string("CREATE TRIGGER refuse BEFORE UPDATE ON TblFieldData WHEN old.rowid = 40"
                                                " BEGIN SELECT RAISE(") + action + ", 'row 40 is locked'); END;";
        execSql(file, trigger.c_str());
        const test::CommandResult r = runTavrolin({"convert", file, "--set", "3", "--quiet"});
        EXPECT_EQ(r.status, 3) << action << ": " << r.err;
        // The trigger's own text must reach the user, not just a general notice that the database
        // failed.
        EXPECT_NE(r.err.find("row 40 is locked"), std::string::npos) << r.err;
        const test::CommandResult shown = runTavrolin({"show", file, "--limit", "3"});
        // The first three rows must read as converted, with "C" and without "F", although the run
        // ended in an error. Under ROLLBACK this holds only if the earlier updates survive the
        // loss of the transaction that was open at row 40.
        EXPECT_NE(shown.out.find("\"C\""), std::string::npos) << action << ": " << shown.out;
        EXPECT_EQ(shown.out.find("\"F\""), std::string::npos) << action << ": " << shown.out;
    }
}

}  // namespace
}  // namespace tavrolin
