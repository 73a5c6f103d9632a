/*
 * Composes help as plain strings from the command table and the options declared on a CLI11
 * parser. Entry and Wrapped lay out a name and its description in two columns; Names and
 * OptionGroups turn a parser's options into such entries, and Summaries does the same for
 * commands. The three public functions join these pieces and return the text, so a parser must
 * have its options declared before it is passed in.
 */
#include "cli/help_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

namespace polflip::host {

namespace {

constexpr std::size_t kColumn = 22;  // where descriptions start
constexpr std::size_t kWidth = 96;   // where they wrap

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `line` continued with `words`, wrapped at kWidth, every line after the first from kColumn.
std::string Wrapped(std::string line, const std::string& words) {
    // Reading word by word folds runs of spaces and line breaks in `words` into single spaces.
    std::istringstream in(words);
    // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the whole line counts.
    std::size_t width = line.size() - (line.rfind('\n') + 1);  // of the line being filled
    bool first = true;
    for (std::string word; in >> word; first = false) {
        // The 1 is the space before the word: at width 90 a word of 5 letters ends at 96 and
        // stays, one of 6 moves down. The first word does not wrap, since Entry has already
        // brought the line to its column.
        if (!first && width + 1 + word.size() > kWidth) {
            line += "\n" + std::string(kColumn, ' ');
            width = kColumn;
        } else if (!first) {
            line += ' ';
            ++width;
        }
        line += word;
        width += word.size();
    }
    return line + "\n";
}

// "  NAME" padded to kColumn, then `text`; a NAME that reaches the column puts `text` below it.
std::string Entry(const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    // At least two spaces part the columns: a name of 18 characters makes 20 and still fits, one
    // of 19 gets its own line.
    if (line.size() + 2 > kColumn) line += "\n" + std::string(kColumn, ' ');
    else line += std::string(kColumn - line.size(), ' ');
    return Wrapped(line, text);
}

std::string Names(const CLI::Option& option) {
    std::string names;
    // CLI11 keeps the names without dashes, so they are put back: "-h, --help", or "--library
    // PATH".
    for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
    // The first long name; the others are older spellings that the description may mention.
    if (!option.get_lnames().empty()) names += (names.empty() ? "--" : ", --") + option.get_lnames().front();
    if (!option.get_type_name().empty()) names += " " + option.get_type_name();
    return names;
}

// The options of `app` by group, in the order they were declared.
std::string OptionGroups(const CLI::App& app) {
    // A vector searched in order, because a sorted container would lose the order of declaration.
    std::vector<std::string> groups;
    const std::vector<const CLI::Option*> options =
        app.get_options([](const CLI::Option* option) { return option->nonpositional(); });
    for (const CLI::Option* option : options)
        if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
            groups.push_back(option->get_group());
    std::string text;
    for (const std::string& group : groups) {
        text += "\n" + group + ":\n";
        for (const CLI::Option* option : options)
            if (option->get_group() == group) text += Entry(Names(*option), option->get_description());
    }
    return text;
}

std::string Usage(const CommandSpec& command, bool first) {
    std::string text;
    // Lines("") would give no form at all, so a command without usage text gets one empty form and
    // its name is still printed.
    const std::vector<std::string> forms = command.usage[0] ? Lines(command.usage) : std::vector<std::string>{""};
    for (const std::string& form : forms) {
        text += std::string(first ? "Usage: " : "       ") + "polflip-host " + command.name;
        text += (form.empty() ? "" : " " + form) + "\n";
        first = false;
    }
    return text;
}

std::string Summaries(const std::vector<const CommandSpec*>& commands) {
    std::string text;
    for (const CommandSpec* command : commands) text += Entry(command->name, command->summary);
    return text;
}

}  // namespace

std::string ProgramHelp(const std::vector<CommandSpec>& commands, const CLI::App& program) {
    std::vector<const CommandSpec*> all;
    for (const CommandSpec& command : commands) all.push_back(&command);
    return "Usage: polflip-host [--library PATH] COMMAND [OPTIONS]\n\n"
           "Flips the polarity of audio files through the Polflip plug-in (libPolflip.so).\n\n"
           "Commands:\n" +
           Summaries(all) + OptionGroups(program) +
           "\n'polflip-host COMMAND --help' prints that command's usage, options and examples.\n"
           "Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage, 130 interrupted;\n"
           "detect and process --auto have more (see their help).\n\n"
           "Example:\n  polflip-host process --right take.wav fixed.wav\n";
}

std::string GroupHelp(const std::vector<CommandSpec>& commands, const std::string& group) {
    std::vector<const CommandSpec*> members;
    std::string text;
    for (const CommandSpec& command : commands) {
        if (std::string(command.name).rfind(group + " ", 0) != 0) continue;
        // `members` is empty for the first match alone, which gets the "Usage: " prefix, so the
        // push_back must stay after this.
        text += Usage(command, members.empty());
        members.push_back(&command);
    }
    text += "\n" + Summaries(members) + "\n";
    for (const CommandSpec* command : members)
        text += "'polflip-host " + std::string(command->name) + " --help' prints its options and examples.\n";
    return text;
}

std::string CommandHelp(const CommandSpec& command, const CLI::App& declared) {
    // OptionGroups opens with a single line break, so a blank line above the options needs `about`
    // to end in its own newline.
    std::string text = Usage(command, true) + "\n" + command.about + OptionGroups(declared);
    if (command.notes[0]) text += "\n" + std::string(command.notes);
    const std::vector<std::string> examples = Lines(command.examples);
    text += examples.size() == 1 ? "\nExample:\n" : "\nExamples:\n";
    for (const std::string& example : examples) text += "  " + example + "\n";
    return text;
}

}  // namespace polflip::host
