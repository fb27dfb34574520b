// Help text in the layout of GNU and git: usage, description, arguments,
// options, commands; wrapped to 80 columns.
#include "cli/Help.h"

#include <sstream>
#include <vector>

#include "cli/ExitStatus.h"

namespace tavrolin::cli {

namespace {

// CLI11 asks make_help for the text: the top command gets topHelp, any other gets commandHelp, and
// the mode All appends the help of every command below the top. The content comes from what the
// commands declare, so a newly declared command or option shows up without a change here.
// Descriptions pass through wordsOf, which drops their line breaks, and wrapped, which lays the
// words out anew; entry adds the two-column form of the lists. No state is kept between calls.
constexpr std::size_t WIDTH = 80;
constexpr std::size_t COLUMN = 26;  // where descriptions begin

// `words` joined by blanks into lines of at most WIDTH columns (a longer word
// stands alone), the first after `first`, the others indented by `indent`.
std::string wrapped(const std::vector<std::string>& words, const std::string& first, std::size_t indent) {
    // Only what follows the last line break of `first` counts toward the width. Without a break
    // rfind gives npos, and npos + 1 is 0, so the whole string counts.
    std::string text = first, line = first.substr(first.rfind('\n') + 1);
    bool lineEmpty = true;
    for (const std::string& word : words) {
        // The 1 is the blank before the word: on a line of 75 columns a word of 4 still fits (80),
        // one of 5 does not. The first word of a line is let through at any length.
        if (!lineEmpty && line.size() + 1 + word.size() > WIDTH) {
            text += "\n" + std::string(indent, ' ');
            line = std::string(indent, ' ');
            lineEmpty = true;
        }
        const std::string piece = (lineEmpty ? "" : " ") + word;
        text += piece;
        line += piece;
        lineEmpty = false;
    }
    return text;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "  -o, --output FILE" with its description from COLUMN on.
std::string entry(const std::string& tag, const std::string& description) {
    std::string head = "  " + tag;
    // At least two blanks part tag and description, so a tag of up to 22 characters shares the
    // line: "-o, --output FILE" has 17, makes a head of 19 and is padded by 7. After a longer tag
    // the description starts on the next line.
    if (head.size() + 2 > COLUMN) head += "\n" + std::string(COLUMN, ' ');
    else head += std::string(COLUMN - head.size(), ' ');
    return wrapped(wordsOf(description), head, COLUMN) + "\n";
}

std::string tagOf(const CLI::Option& o) {
    if (o.get_positional()) return valueName(o);
    const std::vector<std::string> names = namesOf(o);
    // A first name of two characters is a short one such as -o. Without one, the tag is set in by
    // the four columns of "-o, ", so that long names line up.
    std::string tag = names.front().size() == 2 ? "" : "    ";
    for (std::size_t i = 0; i < names.size(); ++i) tag += (i == 0 ? "" : ", ") + names[i];
    const std::string value = valueName(o);
    return value.empty() ? tag : tag + " " + value;
}

// "--set ID", "-o FILE" as a synopsis names an option: its long name.
std::string synopsisName(const CLI::Option& o) {
    if (o.get_positional()) return valueName(o);
    const std::vector<std::string> names = namesOf(o);
    const std::string value = valueName(o);
    return names.back() + (value.empty() ? "" : " " + value);
}

std::vector<std::string> usageWords(const CLI::App& cmd) {
    std::vector<std::string> words{"tavrolin"};
    for (const CommandWord& w : commandWords(cmd)) words.push_back(w.text);
    for (const SynopsisPart& part : synopsisOf(cmd)) {
        std::string alternatives;
        for (const CLI::Option* o : part.alternatives)
            alternatives += (alternatives.empty() ? "" : " | ") + synopsisName(*o);
        // The part is pushed as one word, its blanks included, so wrapped cannot split it.
        words.push_back(part.required ? alternatives : "[" + alternatives + "]");
    }
    if (!commandsOf(cmd).empty()) words.push_back(cmd.get_require_subcommand_min() > 0 ? "COMMAND" : "[COMMAND]");
    return words;
}

std::string usageBlock(const CLI::App& cmd) {
    std::string text;
    const char* lead = "Usage: ";
    // Continued lines are set in by 7 + 2 = 9 columns, to tell them from a further command's
    // usage, which starts at 7.
    const std::string indent(std::string(lead).size() + 2, ' ');
    auto add = [&](const CLI::App& c) {
        std::vector<std::string> words = usageWords(c);
        // Placeholders of a synopsis break only between its parts.
        text += wrapped(words, text.empty() ? lead : "       ", indent.size()) + "\n";
    };
    add(cmd);
    for (const CLI::App* sub : commandsOf(cmd))
        if (cmd.get_parent() != nullptr) add(*sub);
    return text;
}

std::string commandHelp(const CLI::App& cmd) {
    std::ostringstream out;
    out << usageBlock(cmd) << "\n";
    std::string description = cmd.get_description();
    if (!description.empty() && description.back() != '.') description += ".";
    out << wrapped(wordsOf(description), "", 0) << "\n";
    const std::vector<const CLI::Option*> positionals = optionsOf(cmd, true);
    if (!positionals.empty()) {
        out << "\nArguments:\n";
        for (const CLI::Option* p : positionals) out << entry(tagOf(*p), describedFully(*p));
    }
    out << "\nOptions:\n";
    for (const CLI::Option* o : optionsOf(cmd, false)) out << entry(tagOf(*o), describedFully(*o));
    // optionsOf leaves the help options out, so --help is looked up in the full list and put last.
    for (const CLI::Option* o : cmd.get_options())
        if (o->check_name("--help")) out << entry(tagOf(*o), o->get_description());
    const std::vector<const CLI::App*> commands = commandsOf(cmd);
    if (!commands.empty()) {
        out << "\nCommands:\n";
        for (const CLI::App* sub : commands) out << entry(sub->get_name(), sub->get_description());
    }
    if (!footerOf(cmd).empty()) out << "\n" << wrapped(wordsOf(footerOf(cmd)), "", 0) << "\n";
    return out.str();
}

std::string topHelp(const CLI::App& app) {
    std::ostringstream out;
    out << "Usage: tavrolin COMMAND [ARGUMENTS] [OPTIONS]\n       tavrolin -V | --version\n\n";
    out << wrapped(wordsOf(app.get_description()), "", 0) << "\n\nCommands:\n";
    for (const CLI::App* cmd : commandsOf(app)) out << entry(cmd->get_name(), cmd->get_description());
    out << "\nOptions:\n";
    for (const CLI::Option* o : app.get_options()) out << entry(tagOf(*o), o->get_description());
    out << "\nExit status:\n";
    for (const ExitStatusText& s : EXIT_STATUSES) {
        std::string code = std::to_string(s.status);
        // Blanks fill the status to 5 columns after the leading 2, which gives the indent of 7:
        // "141" gets two blanks, "0" four. A status of more than five characters would make the
        // subtraction wrap around.
        out << wrapped(wordsOf(s.brief), "  " + code + std::string(5 - code.size(), ' '), 7) << "\n";
    }
    out << "\n'tavrolin COMMAND --help' tells of one command, 'man tavrolin' of all.\n";
    return out.str();
}

// Depth first: the commands within a command follow it directly, before its next sibling.
void allCommands(std::ostringstream& out, const CLI::App& cmd) {
    for (const CLI::App* sub : commandsOf(cmd)) {
        out << "\n" << commandHelp(*sub);
        allCommands(out, *sub);
    }
}

}  // namespace

std::string usageLine(const CLI::App& cmd) {
    std::string line;
    for (const std::string& w : usageWords(cmd)) line += (line.empty() ? "" : " ") + w;
    return line;
}

std::string CommandHelp::make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const {
    // Below the top the mode is ignored.
    if (app->get_parent() != nullptr) return commandHelp(*app);
    std::ostringstream out;
    out << topHelp(*app);
    if (mode == CLI::AppFormatMode::All) allCommands(out, *app);
    return out.str();
}

}  // namespace tavrolin::cli
