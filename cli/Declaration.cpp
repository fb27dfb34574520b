// The notes of the declaration and the walks over it.
#include "cli/Declaration.h"

#include <algorithm>
#include <memory>

#include "cli/NearWords.h"

namespace tavrolin::cli {

namespace {

DeclaringFormatter* notesOf(const CLI::App& cmd) {
    return dynamic_cast<DeclaringFormatter*>(cmd.get_formatter().get());
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

}  // namespace

CLI::Option* completes(CLI::App& cmd, CLI::Option* option, ValueKind kind) {
    if (DeclaringFormatter* notes = notesOf(cmd)) notes->kinds[option] = kind;
    return option;
}

CLI::Option* addChoiceOption(CLI::App& cmd, const std::string& name, std::string& target,
                             const std::vector<std::string>& choices, const std::string& description) {
    CLI::Option* option = cmd.add_option_function<std::string>(
        name,
        [&target, name, choices](const std::string& text) {
            if (std::find(choices.begin(), choices.end(), text) == choices.end())
                throw CLI::ValidationError(name, "'" + text + "' is not one of " + joined(choices, ", ") +
                                                     didYouMean(nearWords(text, choices)));
            target = text;
        },
        description);
    option->type_name(joined(choices, "|"));
    if (DeclaringFormatter* notes = notesOf(cmd)) notes->choices[option] = choices;
    return option;
}

ValueKind valueKindOf(const CLI::App& cmd, const CLI::Option& option) {
    if (const DeclaringFormatter* notes = notesOf(cmd)) {
        const auto it = notes->kinds.find(&option);
        if (it != notes->kinds.end()) return it->second;
    }
    const std::string name = option.get_positional() ? option.get_name(true) : option.get_type_name();
    for (const char* file : {"FILE", "DB", "PROJECT", "OTHER", "BACKUP", "SRC", "DST"})
        if (name == file) return ValueKind::File;
    return ValueKind::None;
}

std::vector<std::string> choicesOf(const CLI::App& cmd, const CLI::Option& option) {
    if (const DeclaringFormatter* notes = notesOf(cmd)) {
        const auto it = notes->choices.find(&option);
        if (it != notes->choices.end()) return it->second;
    }
    return {};
}

void onlyReads(CLI::App& cmd) {
    if (DeclaringFormatter* notes = notesOf(cmd)) notes->readOnly.insert(&cmd);
}

bool readsOnly(const CLI::App& cmd) {
    const DeclaringFormatter* notes = notesOf(cmd);
    return notes != nullptr && notes->readOnly.count(&cmd) > 0;
}

std::vector<const CLI::App*> commandsOf(const CLI::App& cmd) {
    return cmd.get_subcommands([](const CLI::App*) { return true; });
}

bool isHelpOption(const CLI::Option& option) {
    return option.check_name("--help") || option.check_name("--help-all");
}

std::vector<const CLI::Option*> optionsOf(const CLI::App& cmd, bool positional) {
    return cmd.get_options(
        [positional](const CLI::Option* o) { return o->get_positional() == positional && !isHelpOption(*o); });
}

std::vector<CommandWord> commandWords(const CLI::App& cmd) {
    std::vector<CommandWord> words;
    for (const CLI::App* c = &cmd; c->get_parent() != nullptr; c = c->get_parent()) {
        std::vector<CommandWord> own{{c->get_name(), false}};
        // A command's values come before the command below it.
        if (c != &cmd)
            for (const CLI::Option* p : optionsOf(*c, true))
                if (p->get_required()) own.push_back({valueName(*p), true});
        words.insert(words.begin(), own.begin(), own.end());
    }
    return words;
}

std::string commandPath(const CLI::App& cmd) {
    std::string path;
    for (const CommandWord& w : commandWords(cmd))
        if (!w.value) path += (path.empty() ? "" : " ") + w.text;
    return path;
}

std::string valueName(const CLI::Option& option) {
    if (option.get_positional())
        return option.get_name(true) + (option.get_items_expected_max() > 1 ? "..." : "");
    return option.get_items_expected_max() > 0 ? option.get_type_name() : "";
}

std::vector<std::string> namesOf(const CLI::Option& option) {
    if (option.get_positional()) return {option.get_name(true)};
    std::vector<std::string> names;
    for (const std::string& s : option.get_snames()) names.push_back("-" + s);
    for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
    return names;
}

std::vector<SynopsisPart> synopsisOf(const CLI::App& cmd) {
    std::vector<SynopsisPart> parts;
    for (const CLI::Option* p : optionsOf(cmd, true)) parts.push_back({{p}, p->get_required()});
    std::vector<SynopsisPart> options;
    for (const CLI::Option* o : optionsOf(cmd, false)) {
        bool joinedOne = false;
        for (SynopsisPart& part : options)
            for (const CLI::Option* other : o->get_excludes())
                if (!joinedOne && part.alternatives.front() == other) {
                    part.alternatives.push_back(o);
                    joinedOne = true;
                }
        if (!joinedOne) options.push_back({{o}, o->get_required()});
    }
    // Required options first, as they are read: "convert --set ID [...]".
    std::stable_partition(options.begin(), options.end(), [](const SynopsisPart& p) { return p.required; });
    parts.insert(parts.end(), options.begin(), options.end());
    return parts;
}

std::string footerOf(const CLI::App& cmd) {
    const CLI::App* parent = cmd.get_parent();
    return parent != nullptr && parent->get_footer() == cmd.get_footer() ? std::string() : cmd.get_footer();
}

std::string describedFully(const CLI::Option& option) {
    std::string text = option.get_description();
    if (!text.empty() && text.back() != '.') text += ".";
    if (!option.get_default_str().empty()) text += " Default: " + option.get_default_str() + ".";
    if (option.get_required() && !option.get_positional()) text += " Required.";
    for (const CLI::Option* other : option.get_excludes()) text += " Not with " + other->get_name() + ".";
    return text;
}

}  // namespace tavrolin::cli
