// The first word of a refused command line that does not fit its command.
#include "cli/ArgumentFault.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/Format.h"
#include "cli/NearWords.h"

namespace tavrolin::cli {

namespace {

// A word that names an option: a dash and more, but not a number ("-40").
bool isOptionWord(const std::string& word) {
    // A lone "-" fails the size test and so counts as a plain word, while a bare "--" passes as an
    // option word. That is why commandFault looks for "--" before it asks this.
    double number = 0.0;
    return word.size() > 1 && word[0] == '-' && !parseDouble(word, number);
}

// The option's name in `word`: "--set=3" names "--set".
std::string optionName(const std::string& word) {
    // Only words with two dashes are cut at '='. In "--set=3" the '=' is at index 5, so substr(0,
    // 5) gives "--set"; without '=' find gives npos and the word stays whole. Callers compare the
    // two lengths to learn whether a value was attached.
    return word.compare(0, 2, "--") == 0 ? word.substr(0, word.find('=')) : word;
}

std::vector<std::string> optionNames(const CLI::App& cmd) {
    std::vector<std::string> names;
    for (const CLI::Option* o : cmd.get_options()) {
        for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
    return names;
}

// The overload with a filter walks the declared subcommands; the one without arguments would list
// just those already parsed, which is of no use after a refusal.
std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
    return names;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    // Three words give "a, b and c", two give "a and b". The first word is tested before the last
    // one, so a single word gets no " and " in front; an empty list gives an empty text.
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// "the UOM set id to convert into (...)" from the option's help text.
std::string described(const CLI::Option& option) {
    std::string text = option.get_description();
    // The text continues a sentence, so its capital is lowered: "The UOM set id" becomes "the UOM
    // set id". A second capital marks an abbreviation, which stays: "UOM set" is left as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string shown(const CLI::Option& option) {
    if (option.get_positional()) return option.get_name(true);
    const std::string type = option.get_type_name();
    // An expected maximum of 0 marks a flag, which shows no type; an option with a value reads
    // like "--projects FILE".
    return option.get_name() + (option.get_items_expected_max() > 0 && !type.empty() ? " " + type : "");
}

// A flag's "=value" as CLI11 reads it: true/false, yes/no, on/off, numbers.
bool isFlagValue(const std::string& value) {
    try {
        // The number itself is dropped; only whether the conversion throws decides the answer.
        CLI::detail::to_flag_value(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// "-qn": flags of one letter each, given together.
bool shortFlags(const CLI::App& cmd, const std::string& word) {
    // "-n" is too short to be a group and is looked up as an ordinary option. In "-qn" both "-q"
    // and "-n" must exist and take no value; one letter that fails makes the caller treat the
    // whole word as one option name.
    if (word.size() < 3 || word[1] == '-') return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const CLI::Option* o = cmd.get_option_no_throw(std::string("-") + word[i]);
        if (o == nullptr || o->get_items_expected_max() > 0) return false;
    }
    return true;
}

// How many of `words` are positionals of `cmd` (options and their values
// aside).
std::size_t positionalsIn(const CLI::App& cmd, const std::vector<std::string>& words) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isOptionWord(words[i])) {
            ++count;
            continue;
        }
        const CLI::Option* o = cmd.get_option_no_throw(optionName(words[i]));
        // Equal lengths mean that no "=value" was cut off, so the value is the next word and is
        // stepped over. "--uom-db x y" therefore counts one positional, y.
        if (o != nullptr && o->get_items_expected_max() > 0 && optionName(words[i]).size() == words[i].size()) ++i;
    }
    return count;
}

// The first word after the command that does not fit it, if any.
std::optional<std::string> commandFault(const CLI::App& cmd, const std::vector<std::string>& words) {
    // Walks the words in the order given and returns at the first that does not fit. Faults that
    // depend on the whole line (exclusions, missing arguments) are looked for after the walk, so a
    // bad word is told before a missing one.
    const std::string name = cmd.get_name();
    const std::vector<const CLI::Option*> positionals =
        cmd.get_options([](const CLI::Option* o) { return o->get_positional(); });
    std::vector<const CLI::Option*> given;
    std::size_t positionalCount = 0;
    bool onlyPositionals = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!onlyPositionals && word == "--") {
            // From here on each word counts as a positional, even one that begins with a dash.
            onlyPositionals = true;
            continue;
        }
        if (!onlyPositionals && isOptionWord(word)) {
            const std::string option = optionName(word);
            if (shortFlags(cmd, word)) continue;
            const CLI::Option* o = cmd.get_option_no_throw(option);
            if (o == nullptr)
                return "unknown option '" + option + "' of " + name + didYouMean(nearWords(option, optionNames(cmd)));
            const bool takesValue = o->get_items_expected_max() > 0;
            // The search runs before this option is added to the list, so its first use does not
            // count against itself. Flags, and options whose policy is not Throw, may be repeated.
            if (takesValue && std::count(given.begin(), given.end(), o) > 0 &&
                o->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw)
                return o->get_name() + " is given twice; give it once";
            given.push_back(o);
            const bool inlineValue = option.size() < word.size();
            if (takesValue && !inlineValue) {
                // A following option word means that the value was forgotten. A negative number
                // such as "-40" is not an option word, so it is accepted as the value.
                if (i + 1 == words.size() || words[i + 1] == "--" || isOptionWord(words[i + 1]))
                    return o->get_name() + " needs a value (" + o->get_type_name() + "): " + described(*o);
                // Steps over the value, which would otherwise be counted as a positional.
                ++i;
            } else if (!takesValue && inlineValue && !isFlagValue(word.substr(option.size() + 1))) {
                // The 1 skips the '='. For "--dry-run=maybe" the name has 9 characters, so
                // substr(10) gives "maybe".
                return o->get_name() + " takes no value ('" + word.substr(option.size() + 1) + "' given)";
            }
            continue;
        }
        // With the positionals filled, a further word to a command that has subcommands is taken
        // for a misspelt one. This has to precede the general test below, which would call it a
        // word too many.
        if (positionalCount == positionals.size() && !commandNames(cmd).empty())
            return "unknown command '" + word + "' of " + name + didYouMean(nearWords(word, commandNames(cmd))) +
                   " (the commands of " + cmd.get_name() + " are " + joined(commandNames(cmd)) + ")";
        if (positionalCount == positionals.size()) {
            std::vector<std::string> wanted;
            for (const CLI::Option* p : positionals) wanted.push_back(p->get_name(true));
            return "'" + word + "' is one word too many: " + name +
                   (wanted.empty() ? " takes options only" : " takes " + joined(wanted));
        }
        ++positionalCount;
    }
    // Done after the walk because the two options may stand in either order.
    for (const CLI::Option* o : given)
        for (const CLI::Option* other : o->get_excludes())
            if (std::find(given.begin(), given.end(), other) != given.end())
                return o->get_name() + " and " + other->get_name() + " cannot be given together";
    // Positionals fill from the front, so those from index positionalCount on got no word. With
    // two declared and one given, only index 1 is looked at.
    for (std::size_t p = positionalCount; p < positionals.size(); ++p)
        if (positionals[p]->get_required()) return "missing " + shown(*positionals[p]) + ": " + described(*positionals[p]);
    for (const CLI::Option* o : cmd.get_options([](const CLI::Option* o) { return !o->get_positional(); }))
        if (o->get_required() && std::find(given.begin(), given.end(), o) == given.end())
            return "missing " + shown(*o) + ": " + described(*o);
    return std::nullopt;
}

// What CLI11 refused when every word fits: the options' own checks speak
// for themselves; anything else is told without CLI11's text.
std::string errorLine(const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return error.what();
    return "these arguments do not fit the command";
}

}  // namespace

std::string commandOutOfPlace(const CLI::App& cmd, const CLI::App& inner, std::size_t given) {
    const std::vector<const CLI::Option*> values =
        cmd.get_options([](const CLI::Option* o) { return o->get_positional() && o->get_required(); });
    std::string usage = "tavrolin";
    // "tavrolin" has 8 letters, so each name goes in right behind it. The climb runs from the
    // inner command outward, which puts outer names before inner ones; the root has no parent and
    // ends the climb unnamed.
    for (const CLI::App* c = &cmd; c->get_parent() != nullptr; c = c->get_parent()) usage.insert(8, " " + c->get_name());
    for (const CLI::Option* p : values) usage += " " + p->get_name(true);
    // A count beyond the last value is held to the last one. With no required positionals at()
    // would throw, hence the precondition in the header.
    const CLI::Option& expected = *values.at(std::min(given, values.size() - 1));
    return "'" + inner.get_name() + "' is out of place: " + expected.get_name(true) + " was expected there, " +
           described(expected) + "; the command comes after it: '" + usage + " " + inner.get_name() + " ...'";
}

ArgumentFault explainArgumentFault(const CLI::App& app, int argc, const char* const* argv,
                                   const CLI::ParseError& error) {
    // Skips the program's name; with argc 0 both ends of the range coincide and the list is empty.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    const std::string topHelp = "tavrolin --help";
    // Commands and options share one list, so a near word may be suggested from either kind.
    std::vector<std::string> topWords = commandNames(app);
    for (const std::string& option : optionNames(app)) topWords.push_back(option);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (isOptionWord(word)) {
            const std::string option = optionName(word);
            if (app.get_option_no_throw(option) == nullptr)
                return {"unknown option '" + option + "'" + didYouMean(nearWords(option, topWords)), topHelp};
            continue;
        }
        const CLI::App* cmd = nullptr;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            if (sub->check_name(word)) cmd = sub;
        if (cmd == nullptr) return {"unknown command '" + word + "'" + didYouMean(nearWords(word, topWords)), topHelp};
        std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
        std::string name = cmd->get_name();
        // A command of the command's own ("sets DB import"): its words are
        // told against it, and its help is named after the words before it.
        for (std::size_t j = 0; j < rest.size(); ++j) {
            const CLI::App* inner = nullptr;
            for (const CLI::App* sub : cmd->get_subcommands([](const CLI::App*) { return true; }))
                if (!isOptionWord(rest[j]) && sub->check_name(rest[j])) inner = sub;
            if (inner == nullptr) continue;
            // Its values come before the command of its own: a command named
            // early is out of place, and what was expected there is told.
            const std::vector<const CLI::Option*> values =
                cmd->get_options([](const CLI::Option* o) { return o->get_positional() && o->get_required(); });
            const std::vector<std::string> before(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(j));
            // For "sets export DB" nothing stands before "export", so 0 values are given where DB
            // is required, and the command is told as out of place.
            const std::size_t given = positionalsIn(*cmd, before);
            if (given < values.size()) {
                return {commandOutOfPlace(*cmd, *inner, given), "tavrolin " + name + " --help"};
            }
            // The name grows to the form "sets DB export", so that the help line names the inner
            // command with its parent's arguments in place.
            for (const CLI::Option* p : cmd->get_options([](const CLI::Option* o) { return o->get_positional(); }))
                name += " " + p->get_name(true);
            name += " " + inner->get_name();
            cmd = inner;
            // Drops the words up to and including the inner command, so commandFault counts just
            // the inner command's own words.
            rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(j) + 1);
            break;
        }
        const std::string help = "tavrolin " + name + " --help";
        const std::optional<std::string> fault = commandFault(*cmd, rest);
        return {fault ? *fault : errorLine(error), help};
    }
    // Reached only when no word stood where a command could: the loop returns at its first word
    // that is not an option.
    return {"no command given; the commands are " + joined(commandNames(app)), topHelp};
}

}  // namespace tavrolin::cli
