// What the command line asks for: the options of every command, in one struct that the
// commands read, and each command's entry in the program's table of commands.
#pragma once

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

// Each command declares the fields it takes (see the command table); the others keep their
// defaults.
struct Options {
    // "process", "detect", "preset save", "preset show", "info", "demo".
    std::string command;
    std::string library;  // empty: libPolflip.so next to the program
    bool help = false;
    bool left = false;
    bool right = false;
    bool quiet = false;
    bool inPlace = false;
    bool keepLinks = false;  // a replaced file with other names gets the output in its own inode
    bool resume = false;     // process --resume FILE...: finish interrupted --keep-links copy-backs
    bool version = false;
    bool overwrite = false;       // -y: replace an existing OUT
    bool noOverwrite = false;     // -n: never replace one (the default refuses too, pointing at -y)
    bool allowUnchanged = false;  // a request that changes no sample is not an error
    bool allowTruncated = false;  // an input cut short is flipped as far as it goes, with a warning
    std::string format;           // container for OUT, overriding its extension
    PresetLocation preset;
    std::string plot;
    double plotMilliseconds = 10.0;
    double plotStartMilliseconds = -1;  // negative: from the first frame that is not silent
    bool autoFlip = false;              // process --auto: flip what detect finds inverted
    std::string reference;              // detect / process --auto: compare with this recording
    double maxLagMilliseconds = 10.0;   // detect: the window of lags searched, each way
    std::string folder;   // demo: where its files go
    std::string outputDir;  // process: several inputs, outputs here under their own names
    bool recursive = false; // folders given as inputs: their subfolders too
    unsigned jobs = 0;      // files at once; 0: the machine's cores
    bool json = false;      // detect, process: one JSON object per file on stdout (JSON Lines) in place of the text
    std::vector<std::string> files;
};

// One command as the program's table declares it: its help texts, its options and the rules
// between them, and what runs it.
struct CommandSpec {
    const char* name;      // "process", "preset save"
    const char* summary;   // for the program's help: what it does, in a line or two
    const char* usage;     // the forms that follow "polflip-host NAME", one a line ("" for none)
    const char* about;     // what it does, a paragraph
    const char* notes;     // printed after the options: limits, exit status
    const char* examples;  // command lines, one a line
    // Its options, bound to the fields of `options` (help, files and the rest).
    void (*declare)(CLI::App& command, Options& options);
    // The rules between its options, once they are parsed; throws UsageError.
    void (*check)(const CLI::App& command, Options& options);
    int (*run)(const Options& options);
};

// The parsed command line: the command to run with its options, or a text to print.
struct CommandLine {
    const CommandSpec* command = nullptr;
    Options options;
    std::string helpText;  // --help: what to print (the program's, a command's or a group's)
    bool version = false;  // --version
};

// Throws HostError with exit code 2 on a usage error; one that a command's own parsing finds
// points at that command's help.
CommandLine ParseCommandLine(int argc, const char* const* argv, const std::vector<CommandSpec>& commands);

// "polflip-host 1.2.0".
const char* VersionText();

}  // namespace polflip::host
