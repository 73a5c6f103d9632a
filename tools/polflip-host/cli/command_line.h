// The command line: `polflip-host [--library PATH] COMMAND [OPTIONS] [FILES]`.
#pragma once

#include <string>
#include <vector>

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

struct Options {
    // "process", "detect", "preset save", "preset show", "info", "demo"; empty only for --help
    // or --version given without a command.
    std::string command;
    std::string library;  // empty: libPolflip.so next to the program
    bool help = false;
    bool left = false;
    bool right = false;
    bool quiet = false;
    bool inPlace = false;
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
    std::vector<std::string> files;
};

// Throws HostError with exit code 2 on a usage error.
Options ParseCommandLine(int argc, const char* const* argv);

// The usage of one command ("process", "preset save", ...), or of the program when empty.
const char* UsageText(const std::string& command = "");

// "polflip-host 1.2.0".
const char* VersionText();

}  // namespace polflip::host
