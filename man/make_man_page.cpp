// Writes the tavrolin man page: the page's own text (man/tavrolin.1.in) with
// the synopsis and the options of the command and of each of its commands
// made from what the command declares, so that page and command agree.
//
//   make_man_page TEMPLATE OUTPUT VERSION DATE
//
// In TEMPLATE, "@VERSION@" and "@DATE@" are replaced, and these marker lines
// are replaced whole: ".\" @SYNOPSIS@", ".\" @OPTIONS@" (the options before
// a command) and ".\" @COMMAND name@" (that command's section: its heading,
// synopsis, description and options; the text after the marker goes on in
// it). Every command must have its marker, and every marker a command.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

bool isHelp(const CLI::Option* o) { return o->check_name("--help") || o->check_name("--help-all"); }

std::vector<const CLI::Option*> optionsOf(const CLI::App& cmd, bool positional) {
    return cmd.get_options(
        [positional](const CLI::Option* o) { return o->get_positional() == positional && !isHelp(o); });
}

// The option's names in bold: "\fB\-V\fR" and "\fB\-\-version\fR".
std::vector<std::string> boldNames(const CLI::Option& o) {
    std::vector<std::string> names;
    for (const std::string& s : o.get_snames()) names.push_back("\\fB" + roff("-" + s) + "\\fR");
    for (const std::string& l : o.get_lnames()) names.push_back("\\fB" + roff("--" + l) + "\\fR");
    return names;
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

// "\fB\-\-set\fR \fIID\fR", "\fB\-V\fR, \fB\-\-version\fR", "\fIPROJECT\fR".
std::string tag(const CLI::Option& o) {
    if (o.get_positional()) return "\\fI" + roff(o.get_name(true)) + "\\fR";
    std::string names = joined(boldNames(o), ", ");
    const std::string type = o.get_type_name();
    if (o.get_items_expected_max() > 0 && !type.empty()) names += " \\fI" + roff(type) + "\\fR";
    return names;
}

// "[...]" kept whole as `words` are: the guard of the first word moves
// before the bracket.
std::string bracketed(std::string words) {
    const std::size_t guard = words.find("\\%");
    if (guard != std::string::npos && guard < words.find(' ')) words.erase(guard, 2);
    return "\\%[" + words + "]";
}

// The options in one line of a synopsis: required ones bare, the rest in
// brackets, options that exclude each other in one bracket.
std::string synopsisOf(const CLI::App& cmd) {
    std::string line;
    for (const CLI::Option* p : optionsOf(cmd, true))
        line += " " + (p->get_required() ? tag(*p) : bracketed(tag(*p)));
    std::vector<std::vector<const CLI::Option*>> groups;
    for (const CLI::Option* o : optionsOf(cmd, false)) {
        bool joined = false;
        for (auto& group : groups)
            for (const CLI::Option* other : o->get_excludes())
                if (!joined && group.front() == other) {
                    group.push_back(o);
                    joined = true;
                }
        if (!joined) groups.push_back({o});
    }
    for (const auto& group : groups) {
        std::string alternatives;
        for (const CLI::Option* o : group) alternatives += (alternatives.empty() ? "" : " | ") + tag(*o);
        line += " " + (group.size() == 1 && group.front()->get_required() ? alternatives : bracketed(alternatives));
    }
    return line;
}

void printOption(std::ostream& out, const CLI::Option& o) {
    std::string text = o.get_description();
    if (!text.empty() && text.back() != '.') text += ".";
    if (o.get_required()) text += " Required.";
    for (const CLI::Option* other : o.get_excludes()) text += " Not with " + other->get_name() + ".";
    out << ".TP\n" << tag(o) << "\n" << roff(text) << "\n";
}

void printCommand(std::ostream& out, const CLI::App& cmd) {
    std::string heading = "TAVROLIN " + cmd.get_name();
    for (char& c : heading) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << ".SH \"" << heading << "\"\n";
    out << ".SY tavrolin\n.B " << roff(cmd.get_name()) << "\n" << synopsisOf(cmd).substr(1) << "\n.YS\n";
    std::string description = cmd.get_description();
    if (!description.empty() && description.back() != '.') description += ".";
    out << ".PP\n" << roff(description) << "\n";
    for (const CLI::Option* o : optionsOf(cmd, true)) printOption(out, *o);
    for (const CLI::Option* o : optionsOf(cmd, false)) printOption(out, *o);
    out << ".PP\n";
}

std::vector<const CLI::App*> commandsOf(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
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

    const std::string COMMAND_MARKER = ".\\\" @COMMAND ";
    std::ostringstream page;
    std::set<std::string> written;
    for (std::string line; std::getline(in, line);) {
        replaceAll(line, "@VERSION@", argv[3]);
        replaceAll(line, "@DATE@", argv[4]);
        if (line == ".\\\" @SYNOPSIS@") {
            for (const CLI::App* cmd : commandsOf(app))
                page << ".SY tavrolin\n.B " << roff(cmd->get_name()) << "\n" << synopsisOf(*cmd).substr(1) << "\n.YS\n";
            std::vector<std::string> names;
            for (const CLI::Option* o : app.get_options())
                for (const std::string& n : boldNames(*o)) names.push_back(n);
            page << ".SY tavrolin\n{" << joined(names, " | ") << "}\n.YS\n";
        } else if (line == ".\\\" @OPTIONS@") {
            for (const CLI::Option* o : app.get_options()) printOption(page, *o);
            page << ".PP\n";
        } else if (line.rfind(COMMAND_MARKER, 0) == 0 && line.back() == '@') {
            const std::string name = line.substr(COMMAND_MARKER.size(), line.size() - COMMAND_MARKER.size() - 1);
            const CLI::App* cmd = nullptr;
            for (const CLI::App* c : commandsOf(app))
                if (c->get_name() == name) cmd = c;
            if (cmd == nullptr) return fail("the page names a command there is not: " + name);
            printCommand(page, *cmd);
            written.insert(name);
        } else {
            page << line << "\n";
        }
    }
    for (const CLI::App* cmd : commandsOf(app))
        if (written.count(cmd->get_name()) == 0) return fail("the page has no section for the command " + cmd->get_name());

    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
