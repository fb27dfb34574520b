// The three renderings of the command's one declaration agree with it: the
// man page and the bash completion, written by their generators as the build
// writes them, and the command's --help name every command (those of sets
// too) and every option, each with its choices; the exit statuses of the
// declaration are the README's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Declaration.h"
#include "cli/ExitStatus.h"
#include "cli/Run.h"
#include "support/Command.h"

namespace tavrolin {
namespace {

using namespace tavrolin::cli;

// Runs the command through the shell that popen starts and reads its standard output until nothing
// is left. The exit status is dropped, and a pipe that could not be opened gives the same empty
// string as a command that printed nothing, so a caller has to test for emptiness.
std::string outputOf(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Walks the tree depth first, each command ahead of its own subcommands, and leaves out the root
// it was called with. The pointers refer to commands held by the App, so they are good only while
// that App lives.
void allCommands(const CLI::App& cmd, std::vector<const CLI::App*>& all) {
    for (const CLI::App* sub : commandsOf(cmd)) {
        all.push_back(sub);
        allCommands(*sub, all);
    }
}

// Words that stand for a value are joined in as they are declared, so the result is a synopsis,
// not a command line that could be run.
std::string wordsOf(const CLI::App& cmd) {
    std::string words = "tavrolin";
    for (const CommandWord& w : commandWords(cmd)) words += " " + w.text;
    return words;
}

// The words of a generated table under `key` ("  ['tavrolin sets export']='-h --help ...'"),
// with a blank before and after each.
std::string tableLine(const std::string& script, const std::string& table, const std::string& key) {
    const std::size_t start = script.find("declare -gA " + table + "=(");
    if (start == std::string::npos) return "";
    // The table ends at the first line that holds a closing bracket alone.
    const std::size_t end = script.find("\n)\n", start);
    const std::string opening = "  ['" + key + "']='";
    const std::size_t at = script.find(opening, start);
    // The same key stands in several tables: a command's path opens a line of the options and of
    // the options that take a value. Without the bound at the table's end, a key this table lacks
    // would be answered from a later one.
    if (at == std::string::npos || at > end) return "";
    const std::size_t from = at + opening.size();
    // The blanks at both ends let a caller look for a whole word: " --set " is then found as the
    // first or last word too, and never inside a longer one. A missing table or key gives an empty
    // string, while an entry with no words gives two blanks.
    return " " + script.substr(from, script.find("'\n", from) - from) + " ";
}

// Builds the declaration in memory and both generated files anew for each test, so the tests
// compare what the generators write now and not something left by an earlier build.
class Declaration : public ::testing::Test {
protected:
    void SetUp() override {
        declareCli(app, status);
        allCommands(app, commands);
        const std::string man = dir.file("tavrolin.1"), completion = dir.file("tavrolin");
        // The command goes through a shell, hence the single quotes around each path. A generator
        // that fails ends SetUp with a fatal failure, and googletest then skips the test body.
        ASSERT_EQ(std::system(("'" TAVROLIN_MAKE_MAN_PAGE "' '" TAVROLIN_SOURCE_DIR "/man/tavrolin.1.in' '" + man +
                               "' 1.0 2027-01-01")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("'" TAVROLIN_MAKE_COMPLETION "' '" TAVROLIN_SOURCE_DIR
                               "/completion/tavrolin.bash.in' '" +
                               completion + "'")
                                  .c_str()),
                  0);
        // The page as a reader sees it, on lines wide enough that no synopsis breaks.
        page = outputOf("MANWIDTH=300 groff -man -Tutf8 -rLL=300n -P-cbou '" + man + "' 2>/dev/null");
        script = test::readFile(completion);
        // groff's messages are thrown away and its exit status is lost in outputOf, so an empty
        // page is the one sign that it did not run.
        ASSERT_FALSE(page.empty());
        ASSERT_FALSE(script.empty());
    }

    test::TempDir dir;
    CLI::App app;
    int status = 0;
    std::vector<const CLI::App*> commands;
    std::string page, script;
};

TEST_F(Declaration, EveryCommandAndOptionIsInTheManPageWithItsChoices) {
    // Guards the loops of these tests: with an empty list of commands they would pass without
    // comparing anything.
    ASSERT_GE(commands.size(), 12u);  // eight commands, four of sets
    for (const CLI::App* cmd : commands) {
        const std::string words = wordsOf(*cmd);
        EXPECT_NE(page.find(words), std::string::npos) << "no synopsis or section of " << words;
        for (const CLI::Option* o : optionsOf(*cmd, false)) {
            std::string names;
            // Names are joined as the page prints them, so an option called -q and --quiet is
            // looked for as "-q, --quiet", with the name of its value after a blank if it takes
            // one.
            for (const std::string& n : namesOf(*o)) names += (names.empty() ? "" : ", ") + n;
            const std::vector<std::string> choices = choicesOf(*cmd, *o);
            std::string shown = names;
            if (!valueName(*o).empty()) shown += " " + valueName(*o);
            EXPECT_NE(page.find(shown), std::string::npos) << words << ": " << shown;
            if (!choices.empty()) {
                // Only the first and the last choice are compared: with the choices a and b the
                // value's name has to be "a|b".
                EXPECT_EQ(valueName(*o), choices.front() + "|" + choices.back());
            }
        }
    }
}

TEST_F(Declaration, EveryCommandAndOptionIsInTheCompletionWithItsChoicesAndKinds) {
    for (const CLI::App* cmd : commands) {
        const std::string path = "tavrolin " + commandPath(*cmd);
        // A command directly under the root is listed under the bare key "tavrolin"; one of sets
        // is listed under "tavrolin sets". The grandparent is null only in the first case.
        const std::string parent =
            cmd->get_parent()->get_parent() == nullptr ? "tavrolin" : "tavrolin " + commandPath(*cmd->get_parent());
        const std::string siblings = tableLine(script, "_tavrolin_commands", parent);
        EXPECT_NE(siblings.find(" " + cmd->get_name() + " "), std::string::npos) << path << ": " << siblings;
        const std::string options = tableLine(script, "_tavrolin_options", path);
        const std::string takes = tableLine(script, "_tavrolin_takes_value", path);
        for (const CLI::Option* o : optionsOf(*cmd, false))
            for (const std::string& name : namesOf(*o)) {
                EXPECT_NE(options.find(" " + name + " "), std::string::npos) << path << ": " << name;
                // Compares two truths, so it fails both ways: when an option that takes a value is
                // missing from the table, and when a plain flag is listed there.
                EXPECT_EQ(takes.find(" " + name + " ") != std::string::npos, !valueName(*o).empty()) << path << name;
                const std::vector<std::string> choices = choicesOf(*cmd, *o);
                if (choices.empty()) continue;
                std::string words;
                for (const std::string& c : choices) words += (words.empty() ? "" : " ") + c;
                // Each spelling of an option has a line of its own, keyed by the command's path
                // and that name. The whole line is compared, so the order of the choices counts as
                // well.
                EXPECT_EQ(tableLine(script, "_tavrolin_choices", path + " " + name), " " + words + " ");
            }
        for (const CLI::Option* o : optionsOf(*cmd, false)) {
            if (valueKindOf(*cmd, *o) != ValueKind::SetId) continue;
            // Looks up the last name of the option only, and the kind has to be the single word
            // "set".
            EXPECT_EQ(tableLine(script, "_tavrolin_value_kinds", path + " " + namesOf(*o).back()), " set ") << path;
        }
    }
    // Written out by hand, so this line does not lean on the walk over the declaration. A command
    // added to sets, or a new order, has to be entered here too.
    EXPECT_EQ(tableLine(script, "_tavrolin_commands", "tavrolin sets"), " export import copy delete ");
}

TEST_F(Declaration, EveryCommandsHelpNamesItsOptionsAndChoicesWithoutCLI11sLayout) {
    for (const CLI::App* cmd : commands) {
        std::vector<std::string> args;
        // x.db is never created: --help has to answer with status 0 before any value is looked at.
        for (const CommandWord& w : commandWords(*cmd)) args.push_back(w.value ? "x.db" : w.text);
        args.push_back("--help");
        const test::CommandResult help = test::runTavrolin(args);
        ASSERT_EQ(help.status, 0) << wordsOf(*cmd) << ": " << help.err;
        EXPECT_EQ(help.out.rfind("Usage: " + wordsOf(*cmd), 0), 0u) << help.out;
        for (const CLI::Option* o : optionsOf(*cmd, false)) {
            std::string shown;
            for (const std::string& n : namesOf(*o)) shown += (shown.empty() ? "" : ", ") + n;
            if (!valueName(*o).empty()) shown += " " + valueName(*o);
            EXPECT_NE(help.out.find(shown), std::string::npos) << wordsOf(*cmd) << ": " << shown;
        }
        // These are searched for in the whole help text, so a description that used one of them
        // would fail here as well.
        for (const char* artefact : {"REQUIRED", "Excludes:", "Positionals:", "Subcommands:", ":{", "[OPTIONS]"})
            EXPECT_EQ(help.out.find(artefact), std::string::npos) << wordsOf(*cmd) << ": " << artefact << "\n" << help.out;
    }
}

TEST_F(Declaration, OneTableOfExitStatusesInTheHelpTheManPageAndTheReadme) {
    const std::string help = test::runTavrolin({"--help"}).out;
    const std::string readme = test::readFile(TAVROLIN_SOURCE_DIR "/README.md");
    const std::size_t section = page.find("EXIT STATUS");
    // The searches below start at this position, so codes elsewhere on the page do not count.
    ASSERT_NE(section, std::string::npos);
    for (const ExitStatusText& s : EXIT_STATUSES) {
        const std::string code = std::to_string(s.status);
        // The code is padded to five columns: 2 is followed by four blanks, 141 by two. A code
        // longer than five digits would make the unsigned subtraction wrap.
        EXPECT_NE(help.find("  " + code + std::string(5 - code.size(), ' ') + s.brief), std::string::npos) << code;
        // Seven blanks are the page's indent. The line break before them and the blank after the
        // code keep 1 from being found in 141.
        EXPECT_NE(page.find("\n       " + code + " ", section), std::string::npos) << code;
        EXPECT_NE(readme.find("\n- " + code + ": "), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace tavrolin
