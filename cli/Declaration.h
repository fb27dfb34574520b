// What the command declares besides what CLI11 parses by: the kind of value
// each argument takes (for completion), the choices of an option, and which
// commands only read; and the walks over the declared commands and their
// synopses that the help, the man page and the completion are made from.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrolin::cli {

// What an argument's value is, for completion: a file name (or a URI), a UOM
// set id that the database named holds, a unit or a quantity name; None for
// numbers and new ids.
enum class ValueKind { None, File, SetId, Unit, Quantity };

// The notes, kept by the formatter that every command of one application
// shares, so that they live and die with the application.
class DeclaringFormatter : public CLI::Formatter {
public:
    std::map<const CLI::Option*, ValueKind> kinds;
    std::map<const CLI::Option*, std::vector<std::string>> choices;
    std::set<const CLI::App*> readOnly;
};

// Marks what the value of `option`, an option of `cmd`, is. Unmarked, a
// value named FILE, DB, PROJECT, OTHER, BACKUP, SRC or DST is a file, and
// anything else None (an option with choices offers them).
CLI::Option* completes(CLI::App& cmd, CLI::Option* option, ValueKind kind);
ValueKind valueKindOf(const CLI::App& cmd, const CLI::Option& option);

// Adds an option whose value must be one of `choices` (its value name is
// them joined by '|', "field|table"); another value is refused with the
// choices and the nearest of them.
CLI::Option* addChoiceOption(CLI::App& cmd, const std::string& name, std::string& target,
                             const std::vector<std::string>& choices, const std::string& description);
std::vector<std::string> choicesOf(const CLI::App& cmd, const CLI::Option& option);

// Marks `cmd` as a command that only reads: a reader of its standard output
// that goes away ends it quietly (EXIT_READER_GONE).
void onlyReads(CLI::App& cmd);
bool readsOnly(const CLI::App& cmd);

// The declared commands of `cmd`, in their order.
std::vector<const CLI::App*> commandsOf(const CLI::App& cmd);
// The options (positional or not) of `cmd` in their order, without -h,
// --help and --help-all, which every command has.
std::vector<const CLI::Option*> optionsOf(const CLI::App& cmd, bool positional);
bool isHelpOption(const CLI::Option& option);

// The words that name `cmd` from the top, each with whether it stands for a
// value: "sets", "DB" (a value), "export".
struct CommandWord {
    std::string text;
    bool value;
};
std::vector<CommandWord> commandWords(const CLI::App& cmd);
// "sets export": the command's names only, as completion keys them.
std::string commandPath(const CLI::App& cmd);

// The value name of an option that takes one ("ID", "field|table"), "" for a
// flag; a positional's name, with "..." when it takes several.
std::string valueName(const CLI::Option& option);
// Names as typed: {"-o", "--output"}, or the positional's name.
std::vector<std::string> namesOf(const CLI::Option& option);

// A synopsis: the positionals, then the options, required ones bare and the
// others optional, options that exclude each other as one part.
struct SynopsisPart {
    std::vector<const CLI::Option*> alternatives;
    bool required = false;
};
std::vector<SynopsisPart> synopsisOf(const CLI::App& cmd);

// The footer of `cmd`'s own, not the one a command takes from the command
// it was added to.
std::string footerOf(const CLI::App& cmd);

// An option's description with what is declared beside it: its default, that
// it is required, the options it excludes. A sentence.
std::string describedFully(const CLI::Option& option);

}  // namespace tavrolin::cli
