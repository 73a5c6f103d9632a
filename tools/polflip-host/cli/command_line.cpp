/*
 * Parses the command line in two passes: first the program's own options up to the command's name,
 * then the remaining words with a second parser that the command itself fills with options.
 * Between the two, the name is looked up as one word, then as a group and a member. Parse errors
 * from CLI11 are reworded on the way out, and errors inside a command are pointed at that
 * command's help. The result may hold only a version request, a help text or a command without
 * parsed options, so a caller must look at those before using the parsed part.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/help_text.h"
#include "cli/host_error.h"

namespace polflip::host {

namespace {

// CLI11's report of a parse error, in the host's words.
[[noreturn]] void Translate(const CLI::ParseError& error) {
    const std::string what = error.what();
    // The text before the first colon is taken as the option's name; without a colon it is the
    // whole message.
    const std::string option = what.substr(0, what.find(':'));
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (what.find(" missing") != std::string::npos) throw UsageError(option + " needs a value");
    }
    // "left was given a disallowed flag override": CLI11 names the flag without its dashes.
    if (const std::size_t at = what.find(" was given a disallowed flag override"); at != std::string::npos)
        throw UsageError((at == 1 ? "-" : "--") + what.substr(0, at) + " takes no value");
    // Errors matched by none of the cases above keep CLI11's own wording.
    throw UsageError(what);
}

// Options that repeat take their last value, as a later word on a command line overrides an
// earlier one; a flag takes no value ("--left=0" is refused, not read as "not left").
void UsualDefaults(CLI::App& app) {
    // Removes CLI11's built-in help, which would end the parse with an exception; the callers add
    // -h as a plain flag and see it as a bool.
    app.set_help_flag();
    // Defaults reach only options added afterwards, so this must run before any option is
    // declared.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
}

// CLI11 takes its words last first.
void Parse(CLI::App& app, std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::ParseError& error) {
        Translate(error);
    }
}

const CommandSpec* Find(const std::vector<CommandSpec>& commands, const std::string& name) {
    for (const CommandSpec& command : commands)
        if (name == command.name) return &command;
    return nullptr;
}

// The commands named "GROUP something", such as "preset save" and "preset show".
std::vector<std::string> GroupMembers(const std::vector<CommandSpec>& commands, const std::string& group) {
    std::vector<std::string> members;
    for (const CommandSpec& command : commands) {
        const std::string name = command.name;
        // The space after the group is part of the match: "preset save" gives "save" for "preset",
        // while "presets save" gives nothing.
        if (name.rfind(group + " ", 0) == 0) members.push_back(name.substr(group.size() + 1));
    }
    return members;
}

// A lone "-" counts as an ordinary word.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// `args` parsed as `command`'s own options and files, then its rules checked.
void ParseCommand(const CommandSpec& command, const std::vector<std::string>& args, CommandLine& line) {
    const std::string name = command.name;
    try {
        CLI::App app(command.about, "polflip-host " + name);
        UsualDefaults(app);
        // Unknown words are collected instead of refused by CLI11, so that the loop below can word
        // the error.
        app.allow_extras();
        std::unique_ptr<ParsedCommand> parsed = command.declare(app, line.library);
        bool help = false;
        app.add_flag("-h,--help", help, "this text")->group("Options");
        Parse(app, args);
        // Help returns before Check, so a line that breaks the command's rules can still show its
        // help.
        if (help) {
            line.helpText = CommandHelp(command, app);
            return;
        }
        for (const std::string& extra : app.remaining()) {
            if (extra == "--") continue;
            // Words the command had a place for are already consumed, so a plain word left here is
            // one too many.
            if (!IsOption(extra)) throw UsageError(name + " takes no files");
            // The value is cut from a long option, "--foo=3" to "--foo"; a short one is shown as
            // typed.
            const std::string option = extra.rfind("--", 0) == 0 ? extra.substr(0, extra.find('=')) : extra;
            throw UsageError(name + ": " + option + " is not an option of " + name + "; see polflip-host " + name +
                             " --help")
                .PointAt("");
        }
        parsed->Check(app);
        // Handed over only after Check has passed, so a failed line never carries parsed options.
        line.parsed = std::move(parsed);
    } catch (HostError& error) {
        // An error with an empty help is left alone, like the one above that already names the
        // help in its message. The error is caught by reference and rethrown with a bare throw, so
        // the change goes along with it.
        if (error.exitCode() == kExitUsage && !error.help().empty()) error.PointAt("polflip-host " + name + " --help");
        throw;
    }
}

}  // namespace

const char* VersionText() { return "polflip-host " POLFLIP_HOST_VERSION; }

CommandLine ParseCommandLine(int argc, const char* const* argv, const std::vector<CommandSpec>& commands,
                             bool commandOptions) {
    CommandLine line;
    // The program's own options come before the command, which parses the rest.
    CLI::App program("Flips the polarity of audio files", "polflip-host");
    UsualDefaults(program);
    // Parsing stops at the first word the program does not know; that word and all after it are
    // left in remaining(), untouched for the command.
    program.prefix_command();
    bool help = false;
    program.add_option("--library", line.library, "the plug-in to load (default: libPolflip.so next to this program)")
        ->type_name("PATH")
        ->group("Program options (before COMMAND)");
    program.add_flag("-h,--help", help, "this text")->group("Program options (before COMMAND)");
    program.add_flag("--version", line.version, "the program's version")->group("Program options (before COMMAND)");
    // Skips argv[0], so argc must be at least 1.
    Parse(program, std::vector<std::string>(argv + 1, argv + argc));
    std::vector<std::string> rest = program.remaining();
    // The version wins over the rest: the command is not even looked up, and a wrong one gives no
    // error.
    if (line.version) return line;
    if (rest.empty()) {
        if (!help) throw UsageError("no command given");
        line.helpText = ProgramHelp(commands, program);
        return line;
    }
    if (IsOption(rest[0]))
        throw UsageError(rest[0] + " is not an option of polflip-host itself; a command's options go after it");

    std::string name = rest[0];
    rest.erase(rest.begin());
    // For "preset save x", "preset" alone is not found but has members, "preset save" is found,
    // and "x" is left as the command's only word.
    if (!Find(commands, name)) {
        const std::vector<std::string> members = GroupMembers(commands, name);
        if (members.empty()) throw UsageError("unknown command " + name);
        if (rest.empty() || !Find(commands, name + " " + rest[0])) {
            const bool helpAsked = help || std::any_of(rest.begin(), rest.end(), [](const std::string& word) {
                                       return word == "-h" || word == "--help";
                                   });
            if (helpAsked) {
                line.helpText = GroupHelp(commands, name);
                return line;
            }
            std::string choices;
            // Two members read "save or show", three read "a, b or c".
            for (std::size_t i = 0; i < members.size(); ++i)
                choices += (i == 0 ? "" : i + 1 == members.size() ? " or " : ", ") + members[i];
            throw UsageError(name + " needs " + choices);
        }
        name += " " + rest[0];
        rest.erase(rest.begin());
    }
    if (help) rest.push_back("--help");  // polflip-host --help COMMAND
    // Points into the caller's list, which must outlive the returned line.
    line.command = Find(commands, name);
    const bool helpAsked =
        std::any_of(rest.begin(), rest.end(), [](const std::string& word) { return word == "-h" || word == "--help"; });
    // Without commandOptions the command is named but its words stay unparsed and unchecked,
    // unless one of them asks for help.
    if (!commandOptions && !helpAsked) return line;
    ParseCommand(*line.command, rest, line);
    return line;
}

}  // namespace polflip::host
