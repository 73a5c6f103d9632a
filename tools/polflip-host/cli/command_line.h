// What the command line asks for: each command's entry in the program's table of commands, and
// the command line parsed into one of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace polflip::host {

// Where a preset lives: one of the plug-in's three stores.
struct PresetLocation {
    enum class Store { None, Profile, Registry, Tree };
    Store store = Store::None;
    std::string file;     // profile file or XML file
    std::string section;  // profile section, or registry subkey
    std::string key;      // registry key path, e.g. HKEY_CURRENT_USER\Software\Polflip
    std::string element;  // path of the preset's element in the XML tree, e.g. Presets/Flip left
};

// A command's own request, its options parsed into it: checked, then run by the code that
// holds the commands (RequestOf says which request it is).
class ParsedCommand {
public:
    virtual ~ParsedCommand() = default;
    // The rules between its options; throws UsageError. The request is not changed.
    virtual void Check(const CLI::App& command) const = 0;
};

template <typename Request>
class RequestOf : public ParsedCommand {
public:
    Request request;
};

// One command as the program's table declares it: its help texts, and its options bound to a
// request of its own.
struct CommandSpec {
    const char* name;      // "process", "preset save"
    const char* summary;   // for the program's help: what it does, in a line or two
    const char* usage;     // the forms that follow "polflip-host NAME", one a line ("" for none)
    const char* about;     // what it does, a paragraph
    const char* notes;     // printed after the options: limits, exit status
    const char* examples;  // command lines, one a line
    // Declares its options on `command`, bound to the fields of the request returned (and a
    // command that loads the plug-in binds its --library to `library`).
    std::unique_ptr<ParsedCommand> (*declare)(CLI::App& command, std::string& library);
};

// The parsed command line: the command to run with its request, or a text to print.
struct CommandLine {
    const CommandSpec* command = nullptr;
    std::unique_ptr<ParsedCommand> parsed;  // null when the command's own words were left unread
    std::string library;                    // --library, before the command or among its options
    std::string helpText;                   // --help: what to print (the program's, a command's or a group's)
    bool version = false;                   // --version
};

// Throws HostError with exit code 2 on a usage error; one that a command's own parsing finds
// points at that command's help. Without `commandOptions` a command's own words are left to the
// code that runs it (`parsed` stays null), unless one of them is -h or --help: building a
// command's options costs more than all the rest of a parse.
CommandLine ParseCommandLine(int argc, const char* const* argv, const std::vector<CommandSpec>& commands,
                             bool commandOptions = true);

// "polflip-host 1.2.0".
const char* VersionText();

}  // namespace polflip::host
