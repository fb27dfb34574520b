// Command lines the tavrolin command refuses: each fault named in one line of
// the command's own, the unknown word with its near names, exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Command.h"

namespace tavrolin {
namespace {

using test::CommandResult;
using test::lines;
using test::runTavrolin;

// Runs the built command with faulty or unusual arguments and checks what a user would see. The
// refusal tests are tables of Case, each holding the words after the program name and the expected
// line without its newline, and expectRefusedWith runs one entry and compares status and both
// streams whole. The databases those tables name are not created here, so a fault has to be told
// from the words alone. The later tests cover words that must be accepted, such as negative
// numbers and bundled flags, and the last one makes a real project to test the ambient pressure
// warning.
struct Case {
    std::vector<std::string> args;
    std::string line;  // the whole line the command prints on standard error
};

// Comparing standard error whole, with one newline added, also proves that nothing else was
// printed there. The checks are EXPECT, so one failing case does not hide those after it.
void expectRefusedWith(const Case& c) {
    std::string shown;
    // The quotes keep an empty word, or one with blanks, visible in the failure message.
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    const CommandResult r = runTavrolin(c.args);
    EXPECT_EQ(r.status, 2) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, c.line + "\n") << shown;
}

// Near names appear just when something is near: 'frobnicate' and '-x' get none, and '--molar'
// gets two. In the '--sett' case --set is missing as well and 3 is a spare word, yet the line
// tells of the misspelling alone, since that is what causes the rest. For '--uom-bd=u.db' the
// message leaves out the value after the equals sign.
TEST(CliArgumentFaults, TypedCommandsAndOptionsAreNamedWithTheNearOnes) {
    const Case cases[] = {
        // 1.x: commands
        {{"conver"}, "tavrolin: unknown command 'conver'; did you mean 'convert'? (see 'tavrolin --help')"},
        {{"conv", "p.db"}, "tavrolin: unknown command 'conv'; did you mean 'convert'? (see 'tavrolin --help')"},
        {{"vlaue", "1", "m", "ft"}, "tavrolin: unknown command 'vlaue'; did you mean 'value'? (see 'tavrolin --help')"},
        {{"version"}, "tavrolin: unknown command 'version'; did you mean '--version'? (see 'tavrolin --help')"},
        {{"frobnicate"}, "tavrolin: unknown command 'frobnicate' (see 'tavrolin --help')"},
        {{}, "tavrolin: no command given; the commands are units, value, convert, sets, show, demo, copy, restore and sql "
             "(see 'tavrolin --help')"},
        // 2.x: options before the command
        {{"--verison"}, "tavrolin: unknown option '--verison'; did you mean '--version'? (see 'tavrolin --help')"},
        {{"-v"}, "tavrolin: unknown option '-v'; did you mean '-V'? (see 'tavrolin --help')"},
        // 3.x: options of a command, named before anything they hide
        {{"convert", "q.db", "--sett", "3"},
         "tavrolin: unknown option '--sett' of convert; did you mean '--set'? (see 'tavrolin convert --help')"},
        {{"convert", "q.db", "--set", "3", "--dryrun"},
         "tavrolin: unknown option '--dryrun' of convert; did you mean '--dry-run'? (see 'tavrolin convert --help')"},
        {{"convert", "q.db", "--set", "3", "--dry"},
         "tavrolin: unknown option '--dry' of convert; did you mean '--dry-run'? (see 'tavrolin convert --help')"},
        {{"convert", "q.db", "--set=3", "--uom-bd=u.db"},
         "tavrolin: unknown option '--uom-bd' of convert; did you mean '--uom-db'? (see 'tavrolin convert --help')"},
        {{"value", "1", "kg", "g", "--molar"},
         "tavrolin: unknown option '--molar' of value; did you mean '--molar-mass' or '--molar-density'? "
         "(see 'tavrolin value --help')"},
        {{"units", "-x"}, "tavrolin: unknown option '-x' of units (see 'tavrolin units --help')"},
    };
    for (const Case& c : cases) expectRefusedWith(c);
}

// A missing argument is told with its placeholder and meaning, so the text differs between an
// absent --set and a --set with nothing after it. An extra word is told with the words the command
// does take: value has its three in 1, m and ft, so x is the fourth, and so is -V once "--" has
// made it a plain word.
TEST(CliArgumentFaults, MissingRepeatedAndExtraWordsAreToldInTheCommandsWords) {
    const Case cases[] = {
        {{"convert", "q.db"},
         "tavrolin: missing --set ID: the UOM set id to convert into (a decimal integer) "
         "(see 'tavrolin convert --help')"},
        {{"convert", "--set", "3"},
         "tavrolin: missing PROJECT: the project database (or --projects FILE) (see 'tavrolin convert --help')"},
        {{"convert", "q.db", "--set"},
         "tavrolin: --set needs a value (ID): the UOM set id to convert into (a decimal integer) "
         "(see 'tavrolin convert --help')"},
        {{"convert", "q.db", "--set", "3", "--set", "4"},
         "tavrolin: --set is given twice; give it once (see 'tavrolin convert --help')"},
        {{"units", "--quantity", "Mass", "--quantity", "Time"},
         "tavrolin: --quantity is given twice; give it once (see 'tavrolin units --help')"},
        {{"value", "1", "m", "ft", "x"},
         "tavrolin: 'x' is one word too many: value takes VALUE, FROM and TO (see 'tavrolin value --help')"},
        // After "--" the version and help flags are words like any other.
        {{"value", "1", "m", "ft", "--", "-V"},
         "tavrolin: '-V' is one word too many: value takes VALUE, FROM and TO (see 'tavrolin value --help')"},
        {{"convert", "q.db", "--set", "3", "--", "--help"},
         "tavrolin: '--help' is one word too many: convert takes PROJECT (see 'tavrolin convert --help')"},
        {{"units", "Pressure"},
         "tavrolin: 'Pressure' is one word too many: units takes options only (see 'tavrolin units --help')"},
        {{"units", "--csv", "--json"},
         "tavrolin: --csv and --json cannot be given together (see 'tavrolin units --help')"},
        {{"units", "--csv=maybe"}, "tavrolin: --csv takes no value ('maybe' given) (see 'tavrolin units --help')"},
        // The options' own checks keep their text.
        {{"convert", "q.db", "--set", "0x3"},
         "tavrolin: --set: '0x3' is not a decimal integer of 32 bits (see 'tavrolin convert --help')"},
    };
    for (const Case& c : cases) expectRefusedWith(c);
}

// The commands of sets: a typed one is named with the near ones, one given
// before DB says that DB was expected there, and a choice is checked.
TEST(CliArgumentFaults, ACommandOfACommandOrAWordOutOfPlaceSaysWhatWasExpected) {
    // Both misplaced forms expect this same text: what follows export, be it a database or an
    // option, does not change it.
    const std::string outOfPlace =
        "tavrolin: 'export' is out of place: DB was expected there, a database with a TblUOMSetDetail table (a "
        "SQLite file or a postgresql:// URI); the command comes after it: 'tavrolin sets DB export ...' "
        "(see 'tavrolin sets --help')";
    // Suggestions fit the command at hand: '--tp' of copy brings '--to', while '--too' of delete
    // brings nothing. The bundle -qn is accepted as short flags, which leaves the missing --set as
    // the fault to tell. A fault in -j is told under its long name, --jobs.
    const Case cases[] = {
        {{"sets", "p.db", "exprot"},
         "tavrolin: unknown command 'exprot' of sets; did you mean 'export'? (the commands of sets are export, "
         "import, copy and delete) (see 'tavrolin sets --help')"},
        {{"sets", "p.db", "delete", "--set", "1", "--too", "2"},
         "tavrolin: unknown option '--too' of delete (see 'tavrolin sets DB delete --help')"},
        {{"sets", "p.db", "copy", "--set", "1", "--tp", "2"},
         "tavrolin: unknown option '--tp' of copy; did you mean '--to'? (see 'tavrolin sets DB copy --help')"},
        {{"sets", "export", "p.db"}, outOfPlace},
        {{"sets", "export", "--set", "1"}, outOfPlace},
        {{"sets", "p.db", "export", "--set", "1", "p2.db"},
         "tavrolin: 'p2.db' is one word too many: export takes options only (see 'tavrolin sets DB export --help')"},
        {{"show", "p.db", "--order", "fild"},
         "tavrolin: --order: 'fild' is not one of field, table; did you mean 'field'? (see 'tavrolin show --help')"},
        {{"convert", "p.db", "-qn"},
         "tavrolin: missing --set ID: the UOM set id to convert into (a decimal integer) "
         "(see 'tavrolin convert --help')"},
        {{"convert", "p.db", "--set", "3", "-j", "0"},
         "tavrolin: --jobs: '0' is outside 1..64 (see 'tavrolin convert --help')"},
    };
    for (const Case& c : cases) expectRefusedWith(c);
}

// Numbers that begin with a minus sign are values, not options.
TEST(CliArgumentFaults, NegativeNumbersAreValues) {
    // Without special care -40 would read as a bundle of short flags. The second run puts it after
    // "--", where no word can be an option, and both ways must succeed.
    const CommandResult r = runTavrolin({"value", "-40", "C", "K", "--ambient-pressure", "1e5"});
    EXPECT_EQ(r.status, 0) << r.err;
    const CommandResult after = runTavrolin({"value", "--", "-40", "C", "K"});
    EXPECT_EQ(after.status, 0) << after.err;
}

TEST(CliArgumentFaults, ShortVFlagIsTheVersion) {
    const CommandResult shortFlag = runTavrolin({"-V"});
    const CommandResult longFlag = runTavrolin({"--version"});
    EXPECT_EQ(shortFlag.status, 0) << shortFlag.err;
    EXPECT_EQ(shortFlag.out, longFlag.out);
    // With a start position of 0, rfind can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(shortFlag.out.rfind("tavrolin ", 0), 0u) << shortFlag.out;
    // Before "--" a flag asked for is the flag, whatever words follow.
    const CommandResult beforeDashes = runTavrolin({"value", "1", "m", "-qh", "--", "x"});
    // The words are faulty by themselves, since TO is missing before "--" and x follows it. The h
    // inside the bundle -qh still wins, with status 0 and the help of value.
    EXPECT_EQ(beforeDashes.status, 0) << beforeDashes.err;
    EXPECT_EQ(beforeDashes.out.rfind("Usage: tavrolin value", 0), 0u) << beforeDashes.out;
}

// An ambient pressure far from any on Earth is most likely given in another
// unit (14.7 psia): the run goes on as asked, with a warning naming Pa.
TEST(CliAmbientPressure, AValueOutsideAThousandPaToTenMPaDrawsAWarningNamingPa) {
    test::TempDir dir;
    const std::string project = dir.file("p.db");
    // An ASSERT, because without the project every run below would fail for another reason.
    ASSERT_EQ(runTavrolin({"demo", project}).status, 0);
    struct PressureCase {
        const char* pa;
        bool warned;
    };
    // The limits belong to the quiet range: 1000 and 1e7 draw no warning, while 999 and 1.5e7 do.
    const PressureCase cases[] = {
        {"14.7", true}, {"999", true},    {"1000", false}, {"101325", false},
        {"1e7", false}, {"1.5e7", true},  {"1e35", true},
    };
    for (const PressureCase& c : cases) {
        const CommandResult r =
            runTavrolin({"convert", project, "--set", "3", "--dry-run", "--json", "--ambient-pressure", c.pa});
        EXPECT_EQ(r.status, 0) << c.pa << ": " << r.err;
        // The warning repeats the number as it was typed, so 1.5e7 is looked for as "1.5e7" and
        // not in a reformatted form.
        const std::string warning = std::string("tavrolin convert: warning: --ambient-pressure ") + c.pa +
                                    " is taken as ";
        // Comparing two truth values checks both directions: a warning that is missing and one
        // that is not wanted both fail.
        EXPECT_EQ(r.err.rfind(warning, 0) == 0, c.warned) << c.pa << ": " << r.err;
        if (c.warned) {
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find("the option takes Pa"), std::string::npos) << r.err;
        }
    }
    // Zero and below are refused, without a warning before the refusal.
    const CommandResult zero = runTavrolin({"convert", project, "--set", "3", "--ambient-pressure", "0"});
    EXPECT_EQ(zero.status, 2);
    // A warning ahead of the refusal would make this two lines.
    EXPECT_EQ(lines(zero.err).size(), 1u) << zero.err;
}

}  // namespace
}  // namespace tavrolin
