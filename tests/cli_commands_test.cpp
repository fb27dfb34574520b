// The tavrolin commands as a user meets them: quantities in value and units,
// a UOM set shown, readable and exact output, strict arguments, failures
// named for what they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ProjectFile.h"
#include "units/UnitCatalogue.h"

// Runs the built command as a child process and checks its exit status, standard output and
// standard error together, as a shell user meets them. Tests that need a project make one with the
// demo command or ProjectFile, may alter it through a raw SQLite connection, and then pass its
// path to the command. The statuses expected are 0 for success, 1 for lost output or a search
// without a match, 2 for refused input, 3 for a locked database and 141 for a closed pipe. POSIX
// leaves the declaration of environ to the program; runWithStdout passes it on to the child.
extern char** environ;

namespace tavrolin {
namespace {

using test::CommandResult;
using test::FieldDataRow;
using test::ProjectFile;
using test::lines;
using test::readFile;
using test::runTavrolin;
using test::TempDir;

// Counts newline characters, so a last line without one is not counted. A check for exactly 1
// therefore also demands that the message ends its line.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The command with its standard output sent to `outPath` (such as /dev/full).
int runWithStdout(const std::vector<std::string>& args, const std::string& outPath, std::string& err) {
    TempDir dir;
    const std::string errPath = dir.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child as descriptor 1, so the output of the test program itself
    // stays where it was. There is no O_CREAT: outPath must exist already.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY, 0);
    // Standard error goes to a file rather than a pipe, so nobody has to drain it while the parent
    // sits in waitpid; a full pipe would leave both processes waiting.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{TAVROLIN_CLI_FILE};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, so argv must be complete before they are taken
    // and must live until the spawn. The null at the end is what marks the end of the list for the
    // child.
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // Stays -1 when the spawn fails or a signal ends the child. No exit status is negative, so a
    // caller that expects a real one sees the difference.
    int status = -1;
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid, when the child has written all it is going to write.
    err = readFile(errPath);
    return status;
}

// ---- value ------------------------------------------------------------------

TEST(CliValueQuantities, UnitsOfDifferentQuantitiesAreRefusedUnlessTheBasisStepJoinsThem) {
    // A case with status 0 and an empty out checks the status alone, as for bar into psig.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;   // exact, for status 0
        std::string said;  // in standard error otherwise
    };
    // The step between mass and mole uses the molar mass: 18 kg / 18 is 1 kmole, and 1 kmole * 18
    // is 18 kg, or 18000 g. A price per amount goes the other way: 2 USD/kg * 18 kg/kmole is 36
    // USD/kmole. Volume uses the molar density: 10 liter is 0.01 cubic metres, times 5 gives 0.05
    // kmole. From kg to a volume both steps are needed, so the message names both options. In the
    // last case 1e308 * 1000 exceeds the range of a double.
    const Case cases[] = {
        {{"1", "bar", "kg"}, 2, "", "\"bar\" (Pressure) into \"kg\" (Mass)"},
        {{"1", "m/s", "kg/h"}, 2, "", "\"m/s\" (Velocity) into \"kg/h\" (MassFlowRate)"},
        {{"1", "USD", "USD/kg"}, 2, "", "(Currency) into \"USD/kg\" (CurrencyPerMass)"},
        // Mass and mole forms need the molar mass the step divides by.
        {{"1", "kg/h", "kmole/h"}, 2, "", "needs --molar-mass"},
        {{"1", "kg", "kmole", "--molar-mass", "0"}, 2, "", "needs --molar-mass"},
        {{"18", "kg", "kmole", "--molar-mass", "18"}, 0, "1\n", ""},
        {{"36", "kg/h", "kmole/h", "--molar-mass", "18"}, 0, "2\n", ""},
        {{"1", "kmole", "g", "--molar-mass", "18"}, 0, "18000\n", ""},
        {{"10", "liter", "kmole", "--molar-density", "5"}, 0, "0.05\n", ""},
        {{"1", "kg", "Cubic m"}, 2, "", "--molar-mass (kg/kmole, above 0) and --molar-density"},
        {{"2", "USD/kg", "USD/kmole", "--molar-mass", "18"}, 0, "36\n", ""},
        // Within one quantity nothing more is asked.
        {{"1", "bar", "psig"}, 0, "", ""},
        {{"100", "C", "F", "--digits", "10"}, 0, "212\n", ""},
        // A result that is not a finite number is refused.
        {{"1e308", "m", "mm"}, 2, "", "not a finite number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"value"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = runTavrolin(args);
        // Needs three words in each case: the number and the two units.
        const std::string name = c.args[0] + " " + c.args[1] + " " + c.args[2];
        EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
        if (c.status == 0 && !c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << name;
        }
        // A refusal must leave standard output empty, so that a script reading the result never
        // takes part of a message for a number.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << name;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << name << ": " << r.err;
            EXPECT_EQ(lineCount(r.err), 1u) << name << ": " << r.err;
        }
    }
}

// The unknown unit stands first in one run and second in the other, so both places are checked. A
// name with nothing near it gets a pointer to the search instead of a poor guess.
TEST(CliValueQuantities, AnUnknownUnitGetsTheNearNamesOfTheCatalogue) {
    const CommandResult r = runTavrolin({"value", "1", "kgg/h", "kg/s"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"kgg/h\" is not in the catalogue; did you mean \"kg/h\""), std::string::npos) << r.err;
    const CommandResult far = runTavrolin({"value", "1", "m", "qqqqqqqqqqqqqq"});
    EXPECT_EQ(far.status, 2);
    EXPECT_NE(far.err.find("tavrolin units --search"), std::string::npos) << far.err;
}

// ---- units ------------------------------------------------------------------

TEST(CliUnitsQuantities, PressureListsItsNineteenRowsWithTheGaugeOnes) {
    // The quantity is typed in lower case on purpose: it must be matched without regard to case,
    // and the rows still give the catalogue's spelling.
    const CommandResult r = runTavrolin({"units", "--quantity", "pressure", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // A set drops repeats, so 19 here means 19 different names. The table below has 20 lines, a
    // header and 19 rows, which rules out a repeated row.
    std::set<std::string> names;
    for (const auto& u : j) {
        EXPECT_EQ(u["quantity"], "Pressure");
        names.insert(u["name"].get<std::string>());
    }
    EXPECT_EQ(names.size(), 19u);
    for (const char* gauge : {"psig", "mbar(g)", "bar(g)", "kg/sqcm(g)", "in-water(g)", "kPa(g)"})
        EXPECT_EQ(names.count(gauge), 1u) << gauge;

    const CommandResult table = runTavrolin({"units", "--quantity", "Pressure"});
    ASSERT_EQ(table.status, 0);
    const std::vector<std::string> rows = lines(table.out);
    ASSERT_EQ(rows.size(), 20u);
    // Aligned: every line puts its quantity at the same column.
    const std::size_t column = rows[0].find("quantity");
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].find("Pressure"), column) << rows[i];
}

// The columns of a table line, which two or more blanks part (a name or a
// basis holds at most one blank in a row).
std::vector<std::string> tableFields(const std::string& line) {
    // Single blanks stay inside a field: "3  Cubic m  Volume" gives "3", "Cubic m" and "Volume".
    // Leading and trailing blanks add no field, and an empty line gives an empty list.
    std::vector<std::string> fields;
    std::size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos) {
        // No further pair of blanks means that this field runs to the end of the line; at then
        // becomes npos as well and ends the loop.
        std::size_t end = line.find("  ", at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return fields;
}

// The table is for people: the basis is a word, never its code, and "-" for
// a unit whose quantity has no mass, mole or volume forms (the code 2 such a
// unit holds stands for no basis); JSON gives null for it, CSV the code.
TEST(CliUnitsQuantities, TheTableShowsTheBasisAsAWord) {
    struct Case {
        const char* unit;
        const char* quantity;
        const char* basis;
    };
    // Together the cases reach each word the table may show, and "-" for four different
    // quantities.
    const Case cases[] = {
        {"C", "Temperature", "-"},              {"psig", "Pressure", "-"},     {"USD", "Currency", "-"},
        {"m", "Length", "-"},                   {"kg/kg", "MassRatio", "mass"}, {"kmole/h", "MoleFlowRate", "mole"},
        {"J/kmole", "MolarEnergy", "mole"},     {"USD/kmole", "CurrencyPerMole", "mole"},
        {"kg", "Mass", "mass"},                 {"kmole", "Mole", "mole"},     {"gal", "Volume", "volume"},
        {"J/kg", "SpecificEnergy", "per mass"}, {"USD/gal", "CurrencyPerVolume", "per volume"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runTavrolin({"units", "--quantity", c.quantity});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> rows = lines(r.out);
        // The checks below take the basis from field 3 and the name from field 1, so the order of
        // the columns is settled first.
        ASSERT_EQ(tableFields(rows.at(0)),
                  (std::vector<std::string>{"index", "name", "quantity", "basis", "factor", "offset"}));
        // Counts the rows of the unit asked for. Without it, a unit missing from the list would
        // pass, because its comparison would never run.
        std::size_t found = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> f = tableFields(rows[i]);
            // A blank cell would merge with the gaps around it and shift the later fields to the
            // left; six fields show that each cell holds something.
            ASSERT_EQ(f.size(), 6u) << rows[i];
            EXPECT_TRUE(f[3] == "mass" || f[3] == "mole" || f[3] == "volume" || f[3] == "per mass" ||
                        f[3] == "per volume" || f[3] == "-")
                << rows[i];
            if (f[1] != c.unit) continue;
            ++found;
            EXPECT_EQ(f[3], c.basis) << rows[i];
        }
        EXPECT_EQ(found, 1u) << c.unit << " in\n" << r.out;
    }
}

// The code 2 is ambiguous on its own: kmole/h holds it as a mole basis, psig holds it for none.
// JSON tells them apart by null, while CSV passes the code on as it is.
TEST(CliUnitsQuantities, JsonGivesNullForNoBasisAndCsvKeepsTheCode) {
    const CommandResult json = runTavrolin({"units", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::size_t none = 0;
    for (const nlohmann::json& row : nlohmann::json::parse(json.out)) {
        if (row["name"] == "psig") {
            EXPECT_TRUE(row["basis"].is_null()) << row;
        } else if (row["name"] == "kg/h") {
            EXPECT_EQ(row["basis"], 1) << row;
        } else if (row["name"] == "kmole/h") {
            EXPECT_EQ(row["basis"], 2) << row;
        }
        none += row["basis"].is_null();
    }
    // Guards the count over the whole catalogue: some rows must have no basis.
    EXPECT_GT(none, 0u);
    const CommandResult csv = runTavrolin({"units", "--quantity", "Pressure", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    for (const std::string& line : lines(csv.out))
        if (line.find(",psig,") != std::string::npos) {
            // Adding 6 steps over the characters of ",psig,". The comma in "2," makes the cell
            // exactly 2 and not a longer number that begins with it. In CSV the basis follows the
            // name directly, unlike in the table, where the quantity stands between them.
            EXPECT_EQ(line.substr(line.find(",psig,") + 6, 2), "2,") << line;
        }
}

// A search without a match is no fault of the arguments, so it ends with 1, while a quantity that
// does not exist ends with 2. MassFlowRate is nowhere near "Pressur"; finding it shows that the
// message lists the quantities besides giving the near one.
TEST(CliUnitsQuantities, SearchAndUnknownQuantities) {
    const CommandResult found = runTavrolin({"units", "--search", "BRL/", "--csv"});
    ASSERT_EQ(found.status, 0);
    EXPECT_EQ(lines(found.out).size(), 23u);  // the header and 22 "BRL/..." rows
    const CommandResult none = runTavrolin({"units", "--search", "kgg/h"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("did you mean \"kg/h\""), std::string::npos) << none.err;
    const CommandResult bad = runTavrolin({"units", "--quantity", "Pressur"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("MassFlowRate"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("did you mean \"Pressure\""), std::string::npos) << bad.err;
    // Every row is listed once over all quantities.
    const CommandResult all = runTavrolin({"units", "--json"});
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(nlohmann::json::parse(all.out).size(), UNIT_COUNT);
}

// ---- sets -------------------------------------------------------------------

TEST(CliSets, OneSetIsListedWithTheUnitsTheCatalogueLacksMarked) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    // The temporary connection is destroyed at the end of this statement, before the command opens
    // the same file.
    test::RawConnection(project).exec("UPDATE TblUOMSetDetail SET Unit = 'kgg/h' WHERE UOMSetID = 3 AND UOMType = 'MassFlowRate'");
    const CommandResult r = runTavrolin({"sets", project, "--set", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Set when the altered row is met, so that the loop cannot pass on a listing that lacks it.
    bool marked = false;
    for (const std::string& line : lines(r.out)) {
        if (line.find("MassFlowRate") == 0) {
            marked = true;
            EXPECT_NE(line.find("\"kgg/h\""), std::string::npos) << line;
            EXPECT_NE(line.find("* not in the catalogue; did you mean \"kg/h\""), std::string::npos) << line;
        } else {
            // Holds for the other lines too, the header among them: the mark belongs to the one
            // altered unit.
            EXPECT_EQ(line.find('*'), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(marked) << r.out;
    const CommandResult json = runTavrolin({"sets", project, "--set", "3", "--json"});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 18u);

    // A set id that is absent is refused with the ids that do exist, so the user can pick one
    // without another run.
    const CommandResult missing = runTavrolin({"sets", project, "--set", "9"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("holds sets 1, 2, 3"), std::string::npos) << missing.err;
}

TEST(CliSets, TheListHasAHeaderAndNamesTheUnitsEachSetLacks) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    test::RawConnection(project).exec(
        "UPDATE TblUOMSetDetail SET Unit = 'kgg/h' WHERE UOMSetID = 3 AND UOMType = 'MassFlowRate';"
        "UPDATE TblUOMSetDetail SET Unit = '' WHERE UOMSetID = 3 AND UOMType = 'Mass'");
    const CommandResult r = runTavrolin({"sets", project});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    // A header and the three sets of the demo project.
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_EQ(rows[0], "id  types  units the catalogue lacks");
    EXPECT_EQ(rows[1], "1      18");
    // An empty unit counts as one the catalogue lacks. It is shown as a pair of quotes, since bare
    // it could not be seen.
    EXPECT_EQ(rows[3], "3      18  \"\", \"kgg/h\"");
    const CommandResult json = runTavrolin({"sets", project, "--json"});
    ASSERT_EQ(json.status, 0);
    const nlohmann::json j = nlohmann::json::parse(json.out);
    // Element 2 is the third set, so the JSON list runs by id. The types count stays at 18 because
    // the updates changed units and removed no row.
    EXPECT_EQ(j[2]["id"], 3);
    EXPECT_EQ(j[2]["types"], 18);
    EXPECT_EQ(j[2]["unitsNotInCatalogue"], nlohmann::json::array({"", "kgg/h"}));
    EXPECT_EQ(j[0]["unitsNotInCatalogue"], nlohmann::json::array());
}

// Both projects come from demo and so start alike. Set 3 of the first travels as CSV into id 7 of
// the second and as JSON into id 8. Each project is then converted with its own copy of the set,
// and the two must show the same rows.
TEST(CliSets, AnExportedSetImportedIntoANewIdConvertsAProjectAsTheOriginalDoes) {
    TempDir dir;
    const std::string original = dir.file("a.db"), other = dir.file("b.db");
    ASSERT_EQ(runTavrolin({"demo", original}).status, 0);
    ASSERT_EQ(runTavrolin({"demo", other}).status, 0);
    const std::string csv = dir.file("metric.csv"), json = dir.file("metric.json");
    const CommandResult exported = runTavrolin({"sets", original, "export", "--set", "3", "-o", csv});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "UOM set 3 (18 types) written to " + csv + "\n");
    // Printed, it is the same file; as JSON it reads back the same too.
    EXPECT_EQ(runTavrolin({"sets", original, "export", "--set", "3"}).out, readFile(csv));
    ASSERT_EQ(runTavrolin({"sets", original, "export", "--set", "3", "--json", "-o", json}).status, 0);
    // An existing file is never written over.
    const CommandResult again = runTavrolin({"sets", original, "export", "--set", "1", "-o", csv});
    // The refused export asks for set 1, not 3. Had it replaced the file, the import below would
    // bring in the wrong units and the comparison at the end would fail.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;

    const CommandResult imported = runTavrolin({"sets", other, "import", csv, "--set", "7"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "UOM set 7 imported from " + csv + ": 18 types\n");
    ASSERT_EQ(runTavrolin({"sets", other, "import", json, "--set", "8"}).status, 0);
    // The listing of one set does not print its id or the path, so listings from two projects can
    // be compared whole.
    EXPECT_EQ(runTavrolin({"sets", other, "--set", "8"}).out, runTavrolin({"sets", original, "--set", "3"}).out);

    ASSERT_EQ(runTavrolin({"convert", original, "--set", "3", "--quiet"}).status, 0);
    ASSERT_EQ(runTavrolin({"convert", other, "--set", "7", "--quiet"}).status, 0);
    const CommandResult a = runTavrolin({"show", original, "--csv"}), b = runTavrolin({"show", other, "--csv"});
    // Two empty outputs would be equal as well; this makes sure that there are rows to compare.
    EXPECT_GT(lines(a.out).size(), 100u);
    EXPECT_EQ(a.out, b.out);
}

TEST(CliSets, AnExportGivesEveryByteOrRefusesAndANameEndingInJsonIsWrittenAsJson) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    // As another program may have stored them: a NUL and a byte that is not UTF-8.
    test::RawConnection(project).exec(
        "INSERT INTO TblUOMSetDetail (UOMSetID, UOMType, Unit) VALUES (60, CAST(X'54656D700058' AS TEXT), 'C'), "
        "(60, 'Other', CAST(X'B56D' AS TEXT))");
    const CommandResult printed = runTavrolin({"sets", project, "export", "--set", "60"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    // The length is passed because a plain C string would end at the NUL. It is 10 bytes for the
    // header, 9 for the "Temp" row with its NUL and X, and 9 for the "Other" row.
    EXPECT_EQ(printed.out, std::string("type,unit\nTemp\0X,C\nOther,\xb5m\n", 28));
    ASSERT_EQ(runTavrolin({"sets", project, "export", "--set", "60", "-o", dir.file("60.csv")}).status, 0);
    EXPECT_EQ(readFile(dir.file("60.csv")), printed.out);
    const CommandResult json = runTavrolin({"sets", project, "export", "--set", "60", "--json"});
    // JSON text has to be UTF-8, so the byte B5 cannot be carried over. The export is refused
    // rather than written with a replacement character.
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.err.find("not UTF-8"), std::string::npos) << json.err;

    const CommandResult named = runTavrolin({"sets", project, "export", "--set", "3", "-o", dir.file("3.json")});
    ASSERT_EQ(named.status, 0) << named.err;
    // No --json is given here; the ending of the file name alone chooses the form, and an opening
    // brace tells JSON from the CSV header.
    EXPECT_EQ(readFile(dir.file("3.json")).front(), '{');
    for (const char* blank : {"", " "}) {
        const CommandResult r = runTavrolin({"sets", project, "export", "--set", "3", "-o", blank});
        EXPECT_EQ(r.status, 2) << "'" << blank << "'";
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("has no name"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(" ")));
}

TEST(CliSets, WritesTheCommandRefusesLeaveTheFileByteForByteAsItWas) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    const std::string bad = dir.file("bad.csv"), good = dir.file("good.csv");
    {
        std::ofstream(bad) << "type,unit\nTemperature,C\nPressure,bar\nMassFlowRate,kgg/h\nLength,\nPRESSURE,kPa\n";
        std::ofstream(good) << "type,unit\nTemperature,C\n";
    }
    // One snapshot serves all the cases: each must leave the file equal to it, so each starts from
    // the same state.
    const std::string before = readFile(project);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;  // each in standard error
    };
    // The first case wants every fault of the file told in one run, each with its line number.
    // With --allow-internal the unknown and the empty unit are let through, but a type given twice
    // is still refused, since one set cannot hold two units for it. The other cases name an absent
    // source, an absent set or a target id that is already taken.
    const Case cases[] = {
        {{"import", bad, "--set", "7"},
         2,
         {bad + ":4: \"kgg/h\" (type \"MassFlowRate\") is not in the catalogue; did you mean \"kg/h\"",
          bad + ":5: type \"Length\" has an empty unit",
          bad + ":6: type \"PRESSURE\" is given at line 3 already (as \"Pressure\")", "nothing was written"}},
        {{"import", bad, "--set", "7", "--allow-internal"}, 2, {"1 type given again"}},
        {{"import", dir.file("none.csv"), "--set", "7"}, 2, {"no such file"}},
        {{"import", good, "--set", "3"}, 2, {"UOM set 3 is in " + project + " already (18 rows)", "delete --set 3"}},
        {{"copy", "--set", "3", "--to", "1"}, 2, {"UOM set 1 is in"}},
        {{"copy", "--set", "5", "--to", "6"}, 2, {"UOM set 5 is not in " + project + "; it holds sets 1, 2, 3"}},
        {{"delete", "--set", "5"}, 2, {"UOM set 5 is not in"}},
        {{"export", "--set", "5"}, 2, {"UOM set 5 is not in"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"sets", project};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = runTavrolin(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string& said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
        // Compares the whole file and not just the set, so even a write that was rolled back but
        // left a trace in the database file would be seen.
        EXPECT_EQ(readFile(project), before);
    }

    const CommandResult copied = runTavrolin({"sets", project, "copy", "--set", "2", "--to", "9"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "UOM set 2 copied to 9: 18 types\n");
    // The export does not carry the set id, so the copy must give exactly the text of its source.
    EXPECT_EQ(runTavrolin({"sets", project, "export", "--set", "9"}).out,
              runTavrolin({"sets", project, "export", "--set", "2"}).out);
    const CommandResult deleted = runTavrolin({"sets", project, "delete", "--set", "9"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "UOM set 9 deleted: 18 rows\n");
    // Back to the header and three sets: the copy is gone and the demo sets remain.
    EXPECT_EQ(lines(runTavrolin({"sets", project}).out).size(), 4u);
}

// ---- show -------------------------------------------------------------------

class CliShow : public ::testing::Test {
protected:
    // The four rows stand for four kinds of value: the 1e35 mark for no value, a double that needs
    // 17 digits, an integer, and a row with neither value nor unit. GoogleTest builds a new
    // fixture for each test, so the test that converts the project does not affect the others.
    void SetUp() override {
        p.insert(FieldDataRow{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 1e35, .UOM = "F"});
        p.insert(FieldDataRow{.FieldID = 2, .FieldTypeID = 1, .DoubleValue = 0.1 + 0.2, .UOM = "C"});
        p.insert(FieldDataRow{.FieldID = 3, .FieldTypeID = 2, .LongValue = 10, .UOM = "ft"});
        p.insert(FieldDataRow{.FieldID = 4, .FieldTypeID = 2});
        p.exec("INSERT INTO TblFieldLibrary VALUES (1, 'Temperature', 'Temperature', 'Double'),"
               " (2, 'Tray Spacing', 'Length', 'Long');"
               "INSERT INTO TblUOMSetDetail VALUES (1, 'Temperature', 'C'), (1, 'Length', 'm');");
    }
    ProjectFile p;
};

TEST_F(CliShow, TheTableIsAlignedWithTenDigitsAndTheNoValueMarkAsAWord) {
    const CommandResult r = runTavrolin({"show", p.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    // The first row holds 1e35, which people are to see as a word and not as a huge temperature.
    EXPECT_NE(rows[1].find("unset"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[1].find("1e+35"), std::string::npos) << rows[1];
    // The sum 0.1 + 0.2 is stored as 0.30000000000000004 and rounds to 0.3 at ten digits. The
    // blanks on both sides rule out a longer number that begins with 0.3.
    EXPECT_NE(rows[2].find(" 0.3 "), std::string::npos) << rows[2];
    EXPECT_NE(rows[4].find("NULL"), std::string::npos) << rows[4];
    // The unit column starts at one place on every line.
    const std::size_t unit = rows[0].rfind("UOM");
    // The unit is the last column and two blanks part the columns, so the last pair of blanks ends
    // just where the unit starts. The header is searched from its end because UOMType holds "UOM"
    // too.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind("  ") + 2, unit) << rows[i];
    // Seventeen significant digits are enough to tell any double from its neighbours.
    const CommandResult more = runTavrolin({"show", p.path(), "--digits", "17"});
    EXPECT_NE(more.out.find("0.30000000000000004"), std::string::npos) << more.out;
}

TEST_F(CliShow, CsvAndJsonKeepEveryDigit) {
    const CommandResult csv = runTavrolin({"show", p.path(), "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "FieldID,FieldTypeID,FieldName,UOMType,DoubleValue,LongValue,UOM");
    // Here the mark stays the number that is stored, because a program reading the CSV needs the
    // value and not the word. The empty cell after it is the NULL LongValue.
    EXPECT_EQ(rows[1], "1,1,Temperature,Temperature,1e+35,,F");
    EXPECT_EQ(rows[2], "2,1,Temperature,Temperature,0.30000000000000004,,C");
    EXPECT_EQ(rows[3], "3,2,Tray Spacing,Length,,10,ft");
    const CommandResult json = runTavrolin({"show", p.path(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j.size(), 4u);
    // An exact comparison on purpose: the number must survive the way into text and back without
    // losing a bit.
    EXPECT_EQ(j[1]["doubleValue"].get<double>(), 0.1 + 0.2);
    EXPECT_TRUE(j[3]["uom"].is_null());
    EXPECT_EQ(j[2]["longValue"], 10);
}

TEST_F(CliShow, CompareShowsABackupBesideTheConvertedProject) {
    const std::string backup = p.sibling("before.db");
    // The backup keeps the rows as they were before the run, which gives --compare its earlier
    // side.
    ASSERT_EQ(runTavrolin({"convert", p.path(), "--set", "1", "--backup", backup, "--quiet"}).status, 0);
    const CommandResult r = runTavrolin({"show", p.path(), "--compare", backup, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[2]["beforeUom"], "ft");
    EXPECT_EQ(j[2]["beforeLongValue"], 10);
    EXPECT_EQ(j[2]["uom"], "m");
    // 10 ft is 3.048 m, and the column holds integers, so 3 is stored.
    EXPECT_EQ(j[2]["longValue"], 3);
    const CommandResult table = runTavrolin({"show", p.path(), "--compare", backup});
    ASSERT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("Before"), std::string::npos);
    EXPECT_NE(lines(table.out)[3].find("\"ft\""), std::string::npos) << table.out;
}

// A file that is a database but not a project is refused in one line, with
// no table, CSV header or JSON begun on standard output.
TEST(CliShowRefusal, AFileWithoutProjectTablesIsRefusedBeforeAnythingIsPrinted) {
    TempDir dir;
    const std::string other = dir.file("other.db");
    const std::string library = dir.file("library-only.db");
    const std::string empty = dir.file("empty.db");
    // Opening for writing and closing again leaves a file of no bytes, which SQLite takes for a
    // valid database without tables. So the third file is refused for its missing tables and not
    // for its format.
    for (const std::string& file : {other, library, empty}) std::fclose(std::fopen(file.c_str(), "w"));
    test::RawConnection(other).exec("CREATE TABLE Notes (Text TEXT);");
    // Holds one of the two tables a project needs, to show that one alone is not enough.
    test::RawConnection(library).exec("CREATE TABLE TblFieldLibrary (FieldTypeID INTEGER, FieldName TEXT);");
    for (const std::string& file : {other, library, empty}) {
        for (const char* form : {"", "--csv", "--json"}) {
            std::vector<std::string> args{"show", file};
            // The empty form stands for the plain table. It is left out because an empty string
            // passed on would count as a word of its own.
            if (*form != '\0') args.push_back(form);
            const CommandResult r = runTavrolin(args);
            EXPECT_EQ(r.status, 2) << file << " " << form << ": " << r.err;
            EXPECT_EQ(r.out, "") << file << " " << form;
            EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("tavrolin show: " + file + " is not a project database: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("it needs TblFieldData and TblFieldLibrary"), std::string::npos) << r.err;
        }
    }
}

// ---- arguments and output ----------------------------------------------------

TEST(CliArguments, SetIdsAreDecimalIntegersOnly) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    const std::string before = readFile(project);
    // Number parsers of the C library accept several of these, such as " 3", "+3" and, with base
    // 0, "0x3". 99999999999 is made of digits alone but does not fit in 32 bits.
    for (const char* bad : {"", "0x3", " 3", "3 ", "3.0", "+3", "3e0", "99999999999", "three"}) {
        const CommandResult r = runTavrolin({"convert", project, "--set", bad});
        EXPECT_EQ(r.status, 2) << "'" << bad << "'";
        EXPECT_NE(r.err.find("see 'tavrolin convert --help'"), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(readFile(project), before) << "'" << bad << "'";
    }
    // The same project converts once the id is well formed, so the refusals above came from the id
    // and not from the file.
    EXPECT_EQ(runTavrolin({"convert", project, "--set", "3", "--quiet"}).status, 0);
}

TEST(CliArguments, ParseErrorsNameTheCommandsOwnHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* help;
    };
    // The databases named here are not created, so the fault must be found in the words before a
    // file is opened. For the commands of sets the help named is that of the inner command, with
    // DB in its place.
    const Case cases[] = {
        {{"value", "1", "m"}, "tavrolin value --help"},
        {{"units", "--digits", "0"}, "tavrolin units --help"},
        {{"show", "p.db", "--limit", "-1"}, "tavrolin show --help"},
        {{"convert", "p.db", "--set", "1", "--busy-timeout", "soon"}, "tavrolin convert --help"},
        {{"sets"}, "tavrolin sets --help"},
        {{"copy", "p.db"}, "tavrolin copy --help"},
        {{"restore", "p.db"}, "tavrolin restore --help"},
        {{"restore", "p.db", "--from", "b.db", "--busy-timeout", "-1"}, "tavrolin restore --help"},
        {{"sets", "p.db", "import"}, "tavrolin sets DB import --help"},
        {{"sets", "p.db", "copy", "--set", "1"}, "tavrolin sets DB copy --help"},
        {{"sets", "p.db", "export", "--set", "1", "--csv", "--json"}, "tavrolin sets DB export --help"},
        {{"--bogus"}, "tavrolin --help"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runTavrolin(c.args);
        EXPECT_EQ(r.status, 2) << c.help;
        EXPECT_NE(r.err.find(c.help), std::string::npos) << r.err;
    }
}

TEST(CliOutput, QuietPrintsNothingOnSuccessAndVersionPrintsTheVersion) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    // A run that does write rows is used here, so silence is tested where there would be something
    // to report.
    const CommandResult quiet = runTavrolin({"convert", project, "--set", "3", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const CommandResult version = runTavrolin({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tavrolin ", 0), 0u) << version.out;
}

TEST(CliOutput, AFailedWriteToStandardOutputIsExitOneAndOneLine) {
    TempDir dir;
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    // The convert is a dry run, so the project can serve all the commands. Both short and long
    // outputs are listed, in text, CSV and JSON.
    const std::vector<std::vector<std::string>> commands = {
        {"units"}, {"units", "--csv"}, {"value", "1", "m", "ft"}, {"show", project}, {"sets", project},
        {"sets", project, "export", "--set", "3"},
        {"convert", project, "--set", "3", "--dry-run", "--json"},
    };
    for (const auto& args : commands) {
        std::string err;
        // On Linux every write to /dev/full fails for lack of space. Output as short as that of
        // value can wait in a buffer until the end, where the failure shows at the last flush and
        // not at the print itself.
        EXPECT_EQ(runWithStdout(args, "/dev/full", err), 1) << args[0];
        EXPECT_EQ(lineCount(err), 1u) << args[0] << ": " << err;
        EXPECT_NE(err.find("standard output"), std::string::npos) << err;
    }
}

// `tavrolin units | head -1`: a command that only reads ends as seq does,
// with 141 and no word; a command that writes goes on to its end and says
// that its report is lost.
TEST(CliOutput, AClosedPipeEndsAReadOnlyCommandQuietlyAndARunFinishesAllTheSame) {
    TempDir dir;
    const std::string project = dir.file("p.db"), expected = dir.file("expected.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    ASSERT_EQ(runTavrolin({"demo", expected}).status, 0);
    // The reference: the same demo project converted with its output intact, to compare with the
    // run whose pipes are closed.
    ASSERT_EQ(runTavrolin({"convert", expected, "--set", "3", "--quiet"}).status, 0);

    const CommandResult units = test::runTavrolinIntoClosedPipes({"units"}, true, false);
    EXPECT_EQ(units.signal, 0);
    // 141 is 128 + 13, the status a shell reports for a command ended by SIGPIPE. The signal field
    // is 0, so the command exits with that number itself and is not killed.
    EXPECT_EQ(units.status, 141);
    EXPECT_EQ(units.err, "");

    // `convert ... 2>&1 | head`: nothing it prints arrives, and the run goes
    // on to its end.
    const CommandResult both = test::runTavrolinIntoClosedPipes({"convert", project, "--set", "3"}, true, true);
    EXPECT_EQ(both.signal, 0);
    EXPECT_EQ(both.status, 1);
    // Equal rows show that the run reached its end although it could print nothing. The status is
    // 1 all the same, because the report was lost.
    EXPECT_EQ(runTavrolin({"show", project, "--csv"}).out, runTavrolin({"show", expected, "--csv"}).out);

    // The JSON summary lost: what became of the rows is told on standard error.
    const CommandResult json = test::runTavrolinIntoClosedPipes({"convert", project, "--set", "3", "--json"}, true, false);
    EXPECT_EQ(json.signal, 0);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(lineCount(json.err), 1u) << json.err;
    EXPECT_NE(json.err.find("standard output"), std::string::npos) << json.err;
    // With the summary gone, a status of 1 alone could be read as a failed conversion; this word
    // tells the user that the rows were written.
    EXPECT_NE(json.err.find("rewrote"), std::string::npos) << json.err;
}

TEST(CliOutput, OpenFailuresAreCalledWhatTheyAre) {
    TempDir dir;
    const std::string text = dir.file("notes.txt");
    {
        FILE* f = std::fopen(text.c_str(), "w");
        std::fputs("not a database, but long enough to be read as a file header by SQLite.....\n", f);
        std::fclose(f);
    }
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    // Each way a path can be wrong has its own wording, so that a missing file, a folder and a
    // file of another kind are not all called a bad database.
    const Case cases[] = {
        {{"convert", text, "--set", "1"}, 2, "is not a SQLite database"},
        {{"show", text}, 2, "is not a SQLite database"},
        {{"sets", text}, 2, "is not a SQLite database"},
        {{"convert", dir.file("none.db"), "--set", "1"}, 2, "no such file"},
        {{"show", dir.path()}, 2, "is a folder"},
        {{"demo", "/nonexistent/folder/p.db"}, 2, "does not exist"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runTavrolin(c.args);
        EXPECT_EQ(r.status, c.status) << c.said << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }

    // A lock that another program holds, met at open or while reading.
    test::RawConnection other(project);
    // In rollback journal mode an exclusive transaction keeps readers out too, so show and sets
    // meet the lock as convert does. The update sets a value to itself and is rolled back below,
    // so the data stays as it was.
    other.exec("BEGIN EXCLUSIVE; UPDATE TblFieldData SET DoubleValue = DoubleValue WHERE rowid = 1;");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", project, "--busy-timeout", "0.1"}, {"sets", project, "--busy-timeout", "0"},
          {"convert", project, "--set", "1", "--busy-timeout", "0.1"},
          {"convert", project, "--set", "1", "--dry-run", "--busy-timeout", "0.1"}}) {
        // A steady clock, so that a change of the system time during the run cannot upset the
        // measurement.
        const auto started = std::chrono::steady_clock::now();
        const CommandResult r = runTavrolin(args);
        // It waits as long as it was told, not the default 5 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << args.back();
        EXPECT_EQ(r.status, 3) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
        // SQLite can report a lock at the first read of the file, which is also where a foreign
        // format shows up; the two must not be confused.
        EXPECT_EQ(r.err.find("not a SQLite database"), std::string::npos) << r.err;
    }
    other.exec("ROLLBACK");
}

// The command as an ordinary user: as root, through setpriv as "nobody"
// (permissions do not hold for root itself); empty when neither can be.
std::vector<std::string> asOrdinaryUser() {
    // An ordinary user needs no prefix. For root, setpriv changes both the user and the group id
    // and drops the supplementary groups, which might otherwise still give access. The "--" ends
    // setpriv's own options, so those of the command are left alone.
    if (geteuid() != 0) return {TAVROLIN_CLI_FILE};
    if (access("/usr/bin/setpriv", X_OK) != 0) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", TAVROLIN_CLI_FILE};
}

TEST(CliOutput, FilesThatCannotBeReadOrReachedAreCalledThat) {
    std::vector<std::string> prefix = asOrdinaryUser();
    if (prefix.empty()) GTEST_SKIP() << "no way to run as an ordinary user";
    TempDir dir;
    // Lets the other user pass through the temporary folder. Were it closed, each case would fail
    // at the folder and never reach the file in question.
    chmod(dir.path().c_str(), 0755);
    const std::string project = dir.file("p.db");
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    // The project is created first, by the user running the tests, and loses its permissions after
    // that; mode 0 shuts out its owner as well, unless that is root.
    ASSERT_EQ(chmod(project.c_str(), 0), 0);
    const std::string closed = dir.file("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    // As root, the folder belongs to root with mode 0700 and is closed to the other user already.
    // An ordinary owner has to take the rights away from itself.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    }
    // No such file is made. The command cannot find that out, since the lookup stops at the closed
    // folder, so it must say that the path cannot be reached and not that the file is missing.
    const std::string inClosed = closed + "/p.db";

    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"show", project}, "permission denied"},
        {{"sets", project}, "permission denied"},
        {{"convert", project, "--set", "1"}, "permission denied"},
        {{"convert", project, "--set", "1", "--dry-run"}, "permission denied"},
        {{"show", inClosed}, "cannot be reached"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult r = test::runCommand(argv);
        EXPECT_EQ(r.status, 2) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A file that cannot be read says nothing about its format, so the message must not claim
        // that it is no database.
        EXPECT_EQ(r.err.find("not a SQLite database"), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
    // Gives the rights back, so that an ordinary user can list and clear away the folder
    // afterwards.
    chmod(closed.c_str(), 0700);
    chmod(project.c_str(), 0600);
}

}  // namespace
}  // namespace tavrolin
