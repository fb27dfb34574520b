// Writes the tavrolin man page: the page's own text (man/tavrolin.1.in) with
// the synopsis and the options of the command and of each of its commands
// made from what the command declares, so that page and command agree.
//
//   make_man_page TEMPLATE OUTPUT VERSION DATE
//
// In TEMPLATE, "@VERSION@" and "@DATE@" are replaced, and these marker lines
// are replaced whole: ".\" @SYNOPSIS@", ".\" @OPTIONS@" (the options before
// a command), ".\" @EXIT STATUS@" (the statuses' table) and
// ".\" @COMMAND name@" (that command's section, or for a command of a
// command, "sets export", its subsection: heading, synopsis, description and
// options; the text after the marker goes on in it). Every command must have
// its marker, and every marker a command.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Declaration.h"
#include "cli/ExitStatus.h"
#include "cli/Run.h"

namespace {

// Text for roff: backslashes escaped, the dashes of a word that begins with
// one (an option, a negative number) as minus signs and the word never
// broken, so that it can be copied and searched for, and a line that would
// read as a request guarded.
std::string roff(const std::string& text) {
    std::string out;
    bool dashWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' || text[i - 1] == '\'';
        if (wordStart) {
            dashWord = c == '-';
            // \% at the very start of the word (before an opening bracket or
            // quote) keeps it whole; anywhere else it would mark a break.
            if (dashWord) out.insert(i == 0 || text[i - 1] == ' ' ? out.size() : out.size() - 1, "\\%");
        }
        if (c == ' ') dashWord = false;
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && dashWord)
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

using namespace tavrolin::cli;

// The option's names in bold: "\fB\-V\fR" and "\fB\-\-version\fR".
std::vector<std::string> boldNames(const CLI::Option& o) {
    std::vector<std::string> names;
    for (const std::string& n : namesOf(o)) names.push_back("\\fB" + roff(n) + "\\fR");
    return names;
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

// The value of an option as a page shows it: a value name in italics, the
// choices in bold ("\fBfield\fR|\fBtable\fR"), which are typed as they are.
std::string valueOf(const CLI::App& cmd, const CLI::Option& o) {
    const std::vector<std::string> choices = choicesOf(cmd, o);
    if (choices.empty()) return "\\fI" + roff(valueName(o)) + "\\fR";
    std::vector<std::string> bold;
    for (const std::string& c : choices) bold.push_back("\\fB" + roff(c) + "\\fR");
    return joined(bold, "|");
}

// "\fB\-\-set\fR \fIID\fR", "\fB\-V\fR, \fB\-\-version\fR", "\fIPROJECT\fR".
std::string tag(const CLI::App& cmd, const CLI::Option& o) {
    if (o.get_positional()) return valueOf(cmd, o);
    std::string names = joined(boldNames(o), ", ");
    if (!valueName(o).empty()) names += " " + valueOf(cmd, o);
    return names;
}

// A synopsis names an option by its long name.
std::string synopsisTag(const CLI::App& cmd, const CLI::Option& o) {
    if (o.get_positional()) return valueOf(cmd, o);
    const std::string name = boldNames(o).back();
    return valueName(o).empty() ? name : name + " " + valueOf(cmd, o);
}

// "[...]" kept whole as `words` are: the guard of the first word moves
// before the bracket.
std::string bracketed(std::string words) {
    const std::size_t guard = words.find("\\%");
    if (guard != std::string::npos && guard < words.find(' ')) words.erase(guard, 2);
    return "\\%[" + words + "]";
}

// ".SY tavrolin" and the words of `cmd`'s synopsis, one a line.
void printSynopsis(std::ostream& out, const CLI::App& cmd) {
    out << ".SY tavrolin\n";
    std::string words;
    for (const CommandWord& w : commandWords(cmd))
        words += (words.empty() ? "" : " ") + (w.value ? "\\fI" + roff(w.text) + "\\fR" : "\\fB" + roff(w.text) + "\\fR");
    out << words << "\n";
    for (const SynopsisPart& part : synopsisOf(cmd)) {
        std::vector<std::string> alternatives;
        for (const CLI::Option* o : part.alternatives) alternatives.push_back(synopsisTag(cmd, *o));
        const std::string text = joined(alternatives, " | ");
        // "\&": a part that ends in "...]" ends no sentence.
        out << (part.required ? text : bracketed(text)) << "\\&\n";
    }
    if (!commandsOf(cmd).empty())
        out << (cmd.get_require_subcommand_min() > 0 ? "\\fICOMMAND\\fR" : "\\%[\\fICOMMAND\\fR]") << "\n";
    out << ".YS\n";
}

void printOption(std::ostream& out, const CLI::App& cmd, const CLI::Option& o) {
    out << ".TP\n" << tag(cmd, o) << "\n" << roff(describedFully(o)) << "\n";
}

// A command's section (a command of a command's: a subsection), its
// synopsis, description and options.
void printCommand(std::ostream& out, const CLI::App& cmd) {
    const bool nested = cmd.get_parent()->get_parent() != nullptr;
    std::string heading = "tavrolin";
    for (const CommandWord& w : commandWords(cmd)) heading += " " + w.text;
    if (!nested)
        for (char& c : heading) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << (nested ? ".SS \"" : ".SH \"") << heading << "\"\n";
    printSynopsis(out, cmd);
    std::string description = cmd.get_description();
    if (!description.empty() && description.back() != '.') description += ".";
    out << ".PP\n" << roff(description) << "\n";
    for (const CLI::Option* o : optionsOf(cmd, true)) printOption(out, cmd, *o);
    for (const CLI::Option* o : optionsOf(cmd, false)) printOption(out, cmd, *o);
    if (!footerOf(cmd).empty()) out << ".PP\n" << roff(footerOf(cmd)) << "\n";
    out << ".PP\n";
}

// Every command, depth first: "units", ..., "sets", "sets export", ...
void allCommands(const CLI::App& cmd, std::vector<const CLI::App*>& all) {
    for (const CLI::App* sub : commandsOf(cmd)) {
        all.push_back(sub);
        allCommands(*sub, all);
    }
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int fail(const std::string& line) {
    std::fprintf(stderr, "make_man_page: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return fail("usage: make_man_page TEMPLATE OUTPUT VERSION DATE");
    std::ifstream in(argv[1]);
    if (!in) return fail(std::string("cannot read ") + argv[1]);

    CLI::App app;
    int status = 0;
    tavrolin::cli::declareCli(app, status);
    std::vector<const CLI::App*> commands;
    allCommands(app, commands);

    const std::string COMMAND_MARKER = ".\\\" @COMMAND ";
    std::ostringstream page;
    std::set<std::string> written;
    for (std::string line; std::getline(in, line);) {
        replaceAll(line, "@VERSION@", argv[3]);
        replaceAll(line, "@DATE@", argv[4]);
        if (line == ".\\\" @SYNOPSIS@") {
            for (const CLI::App* cmd : commands) printSynopsis(page, *cmd);
            std::vector<std::string> names;
            for (const CLI::Option* o : app.get_options())
                for (const std::string& n : boldNames(*o)) names.push_back(n);
            page << ".SY tavrolin\n{" << joined(names, " | ") << "}\n.YS\n";
        } else if (line == ".\\\" @OPTIONS@") {
            for (const CLI::Option* o : app.get_options()) printOption(page, app, *o);
            page << ".PP\n";
        } else if (line == ".\\\" @EXIT STATUS@") {
            for (const ExitStatusText& s : EXIT_STATUSES)
                page << ".TP\n.B " << s.status << "\n" << roff(s.full) << "\n";
        } else if (line.rfind(COMMAND_MARKER, 0) == 0 && line.back() == '@') {
            const std::string name = line.substr(COMMAND_MARKER.size(), line.size() - COMMAND_MARKER.size() - 1);
            const CLI::App* cmd = nullptr;
            for (const CLI::App* c : commands)
                if (commandPath(*c) == name) cmd = c;
            if (cmd == nullptr) return fail("the page names a command there is not: " + name);
            printCommand(page, *cmd);
            written.insert(name);
        } else {
            page << line << "\n";
        }
    }
    for (const CLI::App* cmd : commands)
        if (written.count(commandPath(*cmd)) == 0)
            return fail("the page has no section for the command " + commandPath(*cmd));

    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
