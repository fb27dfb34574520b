// Writes the bash completion of the tavrolin command: the script's own text
// (completion/tavrolin.bash.in) with the tables of what the command declares
// written in at its marker line, so that completion and command agree.
//
//   make_completion TEMPLATE OUTPUT
//
// The tables, keyed by a command's path ("tavrolin", "tavrolin sets
// export"): its commands, its options (with -h and --help), the options that
// take a value (" --set -o ... ", blanks around each), the kinds of its
// positionals ("file...", "none unit unit"), and by "path option" the kind
// of an option's value and its choices.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Declaration.h"
#include "cli/Run.h"

namespace {

using namespace tavrolin::cli;

const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::None: return "";
        case ValueKind::File: return "file";
        case ValueKind::SetId: return "set";
        case ValueKind::Unit: return "unit";
        case ValueKind::Quantity: return "quantity";
    }
    return "";
}

// A bash word in single quotes.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Tables {
    std::map<std::string, std::string> commands, options, takesValue, positionals, valueKinds, choices;
};

void add(std::string& list, const std::string& word) { list += (list.empty() ? "" : " ") + word; }

void collect(const CLI::App& cmd, Tables& t) {
    const std::string path = cmd.get_parent() == nullptr ? "tavrolin" : "tavrolin " + commandPath(cmd);
    std::string& options = t.options[path];
    std::string& takes = t.takesValue[path] = " ";
    for (const CLI::Option* o : cmd.get_options()) {
        if (o->get_positional()) continue;
        // The command's help lists --help-all only for the command itself.
        if (o->check_name("--help-all") && cmd.get_parent() != nullptr) continue;
        for (const std::string& name : namesOf(*o)) {
            add(options, name);
            if (valueName(*o).empty()) continue;
            takes += name + " ";
            const std::vector<std::string> choices = choicesOf(cmd, *o);
            if (!choices.empty()) {
                std::string words;
                for (const std::string& c : choices) add(words, c);
                t.choices[path + " " + name] = words;
                t.valueKinds[path + " " + name] = "choice";
            } else if (const char* kind = kindName(valueKindOf(cmd, *o)); *kind != '\0') {
                t.valueKinds[path + " " + name] = kind;
            }
        }
    }
    std::string positionals;
    for (const CLI::Option* p : optionsOf(cmd, true)) {
        const std::string kind = kindName(valueKindOf(cmd, *p));
        add(positionals, (kind.empty() ? "none" : kind) + (p->get_items_expected_max() > 1 ? "..." : ""));
    }
    if (!positionals.empty()) t.positionals[path] = positionals;
    std::string commands;
    for (const CLI::App* sub : commandsOf(cmd)) {
        add(commands, sub->get_name());
        collect(*sub, t);
    }
    if (!commands.empty()) t.commands[path] = commands;
}

void printTable(std::ostream& out, const char* name, const std::map<std::string, std::string>& table) {
    out << "declare -gA " << name << "=(\n";
    for (const auto& [key, value] : table) out << "  [" << quoted(key) << "]=" << quoted(value) << "\n";
    out << ")\n";
}

int fail(const std::string& line) {
    std::fprintf(stderr, "make_completion: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: make_completion TEMPLATE OUTPUT");
    std::ifstream in(argv[1]);
    if (!in) return fail(std::string("cannot read ") + argv[1]);

    CLI::App app;
    int status = 0;
    declareCli(app, status);
    Tables tables;
    collect(app, tables);

    std::ostringstream script;
    bool marked = false;
    for (std::string line; std::getline(in, line);) {
        if (line != "# @DECLARATION@") {
            script << line << "\n";
            continue;
        }
        marked = true;
        script << "# What the command declares (written by make_completion).\n";
        printTable(script, "_tavrolin_commands", tables.commands);
        printTable(script, "_tavrolin_options", tables.options);
        printTable(script, "_tavrolin_takes_value", tables.takesValue);
        printTable(script, "_tavrolin_positionals", tables.positionals);
        printTable(script, "_tavrolin_value_kinds", tables.valueKinds);
        printTable(script, "_tavrolin_choices", tables.choices);
    }
    if (!marked) return fail(std::string(argv[1]) + " has no line '# @DECLARATION@'");

    std::ofstream out(argv[2]);
    out << script.str();
    out.close();
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
