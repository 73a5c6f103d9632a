#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

const char* kProcessUsage = R"(Usage: polflip-host process [FLAGS | PRESET] [OPTIONS] IN OUT
       polflip-host process --in-place [FLAGS | PRESET] [OPTIONS] IN...
       polflip-host process --output-dir DIR [FLAGS | PRESET] [OPTIONS] IN...
       polflip-host process --auto [--reference REF] [OPTIONS] IN OUT

Flips the polarity of IN into OUT, through the plug-in. OUT appears only when complete and
checked; an existing OUT is replaced only with -y. IN or OUT "-" is standard input or output.
--in-place replaces each IN by its flipped form, through a temporary file; --output-dir flips
each IN into DIR under its own name. An IN that is a folder gives its audio files (with -r
those of its subfolders too, kept in the same subfolders of DIR). --auto flips what detect
finds inverted: the right channel of a stereo file, or the channels of a take inverted
against REF; nothing when none is.

Flags:
  --left              flip the left channel (channel 0; the only channel of a mono file)
  --right             flip the right channel (channel 1 of a stereo file)

Presets:
  --profile FILE --section NAME         a section of a profile (INI) file
  --registry KEY --subkey NAME          a subkey of a key of the registry stand-in
  --tree FILE.xml --element PATH        an element of a preset tree kept as XML

Options:
  -y, --overwrite     replace OUT when it exists
  -n, --no-overwrite  never replace an existing OUT (the default also refuses, pointing at -y)
  --in-place          replace each IN itself (through a complete, checked temporary copy)
  --output-dir DIR    flip each IN into DIR under its own name
  -r, --recursive     folders given as inputs: their subfolders too
  -j, --jobs N        with several files: how many run at once (default: the cores)
  --auto              flip what detect finds inverted (one input; no flags or preset)
  --reference REF     --auto: compare the take with this recording
  --max-lag-ms N      --auto: the lags searched each way (default 10)
  --format NAME       the container of OUT (wav, flac, aiff, w64, caf, au, ogg, ...);
                      default: OUT's extension, else IN's container (one input only)
  --allow-unchanged   accept a request that changes no sample (e.g. --right on a mono file)
  --allow-truncated   flip what there is of a file cut short before its declared samples (a warning)
  --plot FILE.svg     draw each channel before and after (one input only)
  --plot-start MS     where the drawing starts (default: the first frame that is not silent)
  --plot-ms N         how many milliseconds to draw (default 10)
  -q, --quiet         print errors and warnings only

Only mono and stereo files are flipped; a file of more channels passes unchanged, written
only with --allow-unchanged.
With several files, one line per running file and a total show on stderr (when it is a
terminal), a table of every file ends the run, and a file that fails does not stop the others.
Exit status: 0 done (every file), 1 failed (the cause on stderr), 2 wrong usage, 130 interrupted.
--auto: 0 flipped or nothing to flip, 4 undecided (nothing written).
)";

const char* kPresetUsage = R"(Usage: polflip-host preset save [--left] [--right] PRESET
       polflip-host preset show PRESET

Stores the flags as a preset in one of the plug-in's three stores, or prints the flags that a
preset loads. A save is read back to make sure the store kept it.

PRESET:
  --profile FILE --section NAME         a section of a profile (INI) file
  --registry KEY --subkey NAME          a subkey of a key of the registry stand-in,
                                        e.g. --registry 'HKEY_CURRENT_USER\Software\Polflip'
  --tree FILE.xml --element PATH        an element of a preset tree kept as XML,
                                        e.g. --element Presets/FlipLeft

Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage.
)";

}  // namespace

const char* VersionText() { return "polflip-host " POLFLIP_HOST_VERSION; }

const char* UsageText(const std::string& command) {
    if (command == "process") return kProcessUsage;
    if (command.rfind("preset", 0) == 0) return kPresetUsage;
    return R"(Usage: polflip-host [--library PATH] COMMAND [OPTIONS]

Flips the polarity of audio files through the Polflip plug-in (libPolflip.so).

Commands:
  process [FLAGS | PRESET] [OPTIONS] IN OUT
                      flip IN into OUT (OUT appears only when complete and checked;
                      an existing OUT is replaced only with -y; "-" is stdin/stdout)
  process --in-place [FLAGS | PRESET] [OPTIONS] IN...
                      replace each IN by its flipped form, through a temporary file
  process --output-dir DIR [FLAGS | PRESET] [OPTIONS] IN...
                      flip each IN into DIR under its own name; an IN that is a folder
                      gives its audio files (with -r those of its subfolders too, kept
                      in the same subfolders of DIR)
  process --auto [--reference REF] [OPTIONS] IN OUT
                      flip what detect finds inverted: the right channel of a stereo file, or
                      the channels of a take inverted against REF; nothing when none is
  detect [--reference REF] [--max-lag-ms N] [--plot FILE.svg] [-j N] [-r] FILE...
                      say whether the right channel is polarity-inverted relative to the left
                      (or each take relative to REF), from their correlation; writes nothing.
                      A FILE that is a folder gives its audio files (-r: its subfolders' too)
  preset save [--left] [--right] PRESET
                      store the flags as a preset
  preset show PRESET  print the flags that a preset loads
  info                the plug-in's name, maker, fields, stores and exports
  demo [--dir DIR]    make a stereo test signal, flip its left channel with a preset in a
                      profile file, and write the files, a plot and the verification
                      (default DIR: ./polflip-demo)

Flags:
  --left              flip the left channel (channel 0; the only channel of a mono file)
  --right             flip the right channel (channel 1 of a stereo file)

Presets (the plug-in's three stores):
  --profile FILE --section NAME         a section of a profile (INI) file
  --registry KEY --subkey NAME          a subkey of a key of the registry stand-in,
                                        e.g. --registry 'HKEY_CURRENT_USER\Software\Polflip'
  --tree FILE.xml --element PATH        an element of a preset tree kept as XML,
                                        e.g. --element Presets/FlipLeft

Options:
  --plot FILE.svg     process: each channel before and after; detect: the correlation
                      against the lag
  --plot-start MS     where the drawing starts (default: the first frame that is not silent)
  --plot-ms N         how many milliseconds to draw (default 10)
  --reference REF     detect, process --auto: compare each take with this recording
  --max-lag-ms N      detect, process --auto: the lags searched each way (default 10)
  -y, --overwrite     replace an existing OUT (-n, --no-overwrite: never)
  --format NAME       the container of OUT (default: OUT's extension, else IN's)
  --allow-unchanged   accept a request that changes no sample
  --allow-truncated   flip what there is of a file cut short before its declared samples
  -q, --quiet         print errors and warnings only
  -j, --jobs N        with several files: how many run at once (default: the cores)
  -r, --recursive     folders given as inputs: their subfolders too
  --library PATH      the plug-in to load (default: libPolflip.so next to this program)
  -h, --help          this text (COMMAND --help: that command's)
  --version           the program's version

Only mono and stereo files are flipped; files of more channels pass unchanged.
With several files, one line per running file and a total show on stderr (when it is a
terminal), a table of every file ends the run, and a file that fails does not stop the others.
Exit status: 0 done (every file), 1 failed (the cause on stderr), 2 wrong usage, 130 interrupted.
detect: 0 all in polarity, 3 some channel inverted, 4 none inverted but some undecided,
1 some file failed. process --auto: 0 flipped or nothing to flip, 4 undecided (nothing written).
)";
}

namespace {

class Arguments {
public:
    Arguments(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}
    bool done() const { return next_ >= args_.size(); }
    std::string Take() { return args_[next_++]; }
    std::string Value(const std::string& option, const std::string& inline_) {
        if (!inline_.empty()) return inline_;
        if (done()) throw UsageError(option + " needs a value");
        return Take();
    }

private:
    std::vector<std::string> args_;
    std::size_t next_ = 0;
};

void SetStore(PresetLocation& preset, PresetLocation::Store store) {
    if (preset.store != PresetLocation::Store::None && preset.store != store)
        throw UsageError("give one preset store: --profile, --registry or --tree");
    preset.store = store;
}

void CheckPreset(const PresetLocation& preset) {
    using Store = PresetLocation::Store;
    if (preset.store == Store::Profile && (preset.file.empty() || preset.section.empty()))
        throw UsageError("--profile needs a file and --section a name");
    if (preset.store == Store::Registry && (preset.key.empty() || preset.section.empty()))
        throw UsageError("--registry needs a key and --subkey a name");
    if (preset.store == Store::Tree && (preset.file.empty() || preset.element.empty()))
        throw UsageError("--tree needs a file and --element a path");
    if (preset.store == Store::None && (!preset.section.empty() || !preset.element.empty()))
        throw UsageError("--section, --subkey and --element go with --profile, --registry or --tree");
}

unsigned ParseJobs(const std::string& text) {
    char* end = nullptr;
    const unsigned long jobs = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end || jobs < 1 || jobs > 1024)
        throw UsageError("-j needs a number of files from 1 to 1024");
    return unsigned(jobs);
}

// A number of milliseconds above `low` (or equal to it, where `lowAllowed`) and at most `high`.
double Milliseconds(const std::string& option, const std::string& text, double low, double high, bool lowAllowed) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const bool aboveLow = lowAllowed ? value >= low : value > low;
    if (end == text.c_str() || *end || !aboveLow || !(value <= high)) {
        char range[96];
        std::snprintf(range, sizeof range, " needs a number of milliseconds from %g to %g", low, high);
        throw UsageError(option + range);
    }
    return value;
}

}  // namespace

Options ParseCommandLine(int argc, const char* const* argv) {
    Options options;
    Arguments args(argc, argv);
    bool optionsEnded = false;
    std::vector<std::string> words;
    while (!args.done()) {
        std::string arg = args.Take();
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            if (value.empty()) throw UsageError(arg + " needs a value");
        }
        using Store = PresetLocation::Store;
        auto flag = [&](bool& target) {
            if (!value.empty()) throw UsageError(arg + " takes no value");
            target = true;
        };
        if (arg == "-h" || arg == "--help") flag(options.help);
        else if (arg == "--left") flag(options.left);
        else if (arg == "--right") flag(options.right);
        else if (arg == "--quiet" || arg == "-q") flag(options.quiet);
        else if (arg == "--in-place") flag(options.inPlace);
        else if (arg == "--version") flag(options.version);
        else if (arg == "-y" || arg == "--overwrite") flag(options.overwrite);
        else if (arg == "-n" || arg == "--no-overwrite") flag(options.noOverwrite);
        else if (arg == "--allow-unchanged") flag(options.allowUnchanged);
        else if (arg == "--allow-truncated") flag(options.allowTruncated);
        else if (arg == "--format") options.format = args.Value(arg, value);
        else if (arg == "--auto") flag(options.autoFlip);
        else if (arg == "--reference") options.reference = args.Value(arg, value);
        else if (arg == "--library") options.library = args.Value(arg, value);
        else if (arg == "--plot") options.plot = args.Value(arg, value);
        else if (arg == "--dir") options.folder = args.Value(arg, value);
        else if (arg == "--output-dir") options.outputDir = args.Value(arg, value);
        else if (arg == "-r" || arg == "--recursive") flag(options.recursive);
        else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2 && arg[2] != '-'))
            options.jobs = ParseJobs(arg.size() > 2 && arg[1] == 'j' ? arg.substr(2) : args.Value(arg, value));
        else if (arg == "--profile") {
            SetStore(options.preset, Store::Profile);
            options.preset.file = args.Value(arg, value);
        } else if (arg == "--section") {
            SetStore(options.preset, Store::Profile);
            options.preset.section = args.Value(arg, value);
        } else if (arg == "--registry") {
            SetStore(options.preset, Store::Registry);
            options.preset.key = args.Value(arg, value);
        } else if (arg == "--subkey") {
            SetStore(options.preset, Store::Registry);
            options.preset.section = args.Value(arg, value);
        } else if (arg == "--tree") {
            SetStore(options.preset, Store::Tree);
            options.preset.file = args.Value(arg, value);
        } else if (arg == "--element") {
            SetStore(options.preset, Store::Tree);
            options.preset.element = args.Value(arg, value);
        } else if (arg == "--plot-ms") {
            options.plotMilliseconds = Milliseconds(arg, args.Value(arg, value), 0, 86400000, false);
        } else if (arg == "--plot-start") {
            options.plotStartMilliseconds = Milliseconds(arg, args.Value(arg, value), 0, 1e12, true);
        } else if (arg == "--max-lag-ms") {
            options.maxLagMilliseconds = Milliseconds(arg, args.Value(arg, value), 0, 1000, false);
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if ((options.help || options.version) && words.empty()) return options;
    if (words.empty()) throw UsageError("no command given");

    options.command = words[0];
    std::size_t first = 1;
    if (options.command == "preset") {
        if (options.help && (words.size() < 2 || (words[1] != "save" && words[1] != "show"))) return options;
        if (words.size() < 2 || (words[1] != "save" && words[1] != "show"))
            throw UsageError("preset needs save or show");
        options.command += " " + words[1];
        first = 2;
    }
    options.files.assign(words.begin() + std::ptrdiff_t(first), words.end());
    if (options.help) return options;
    CheckPreset(options.preset);

    const bool hasStore = options.preset.store != PresetLocation::Store::None;
    const bool hasFlags = options.left || options.right;
    const std::string& command = options.command;
    if (command == "process" && options.autoFlip) {
        if (options.inPlace ? options.files.size() != 1 : options.files.size() != 2)
            throw UsageError(options.inPlace ? "process --in-place needs one file" : "process needs IN and OUT");
        if (!options.outputDir.empty() || options.recursive) throw UsageError("--auto goes with one input");
        if (options.inPlace) options.files.push_back(options.files[0]);
        if (hasStore || hasFlags) throw UsageError("--auto chooses the channels: give no --left, --right or preset");
    } else if (command == "process") {
        const bool many = !options.outputDir.empty() || (options.inPlace && options.files.size() > 1);
        if (!options.outputDir.empty() && options.inPlace) throw UsageError("give --output-dir or --in-place, not both");
        if (options.recursive && !options.inPlace && options.outputDir.empty())
            throw UsageError("-r goes with --output-dir or --in-place");
        if (many && options.files.empty()) throw UsageError("process --output-dir needs one or more inputs");
        if (many && !options.plot.empty()) throw UsageError("--plot goes with one input");
        // Outputs in a folder keep their inputs' names, so their containers too.
        if (many && !options.format.empty())
            throw UsageError("--format goes with one input: with --output-dir each output keeps its input's name");
        if (!many && (options.inPlace ? options.files.size() != 1 : options.files.size() != 2))
            throw UsageError(options.inPlace ? "process --in-place needs a file"
                                             : "process needs IN and OUT, or --output-dir DIR and the inputs");
        if (options.inPlace && options.files.size() == 1) options.files.push_back(options.files[0]);
        if (hasStore && hasFlags) throw UsageError("give --left/--right or a preset, not both");
        if (!hasStore && !hasFlags) throw UsageError("nothing to flip: give --left, --right or a preset");
    } else if (command == "detect") {
        if (options.files.empty()) throw UsageError("detect needs a file");
        if (hasStore || hasFlags || options.inPlace) throw UsageError("detect takes no flags, presets or --in-place");
    } else if (command == "preset save" || command == "preset show") {
        if (!hasStore) throw UsageError(command + " needs a preset: --profile, --registry or --tree");
        if (command == "preset show" && hasFlags) throw UsageError("preset show takes no flags");
        if (!options.files.empty()) throw UsageError(command + " takes no files");
    } else if (command == "info" || command == "demo") {
        if (!options.files.empty()) throw UsageError(command + " takes no files");
        if (hasStore || hasFlags) throw UsageError(command + " takes no flags or presets");
    } else {
        throw UsageError("unknown command " + command);
    }
    if (command != "process" && (options.overwrite || options.noOverwrite || !options.format.empty() ||
                                 options.allowUnchanged || options.allowTruncated))
        throw UsageError("-y, -n, --format, --allow-unchanged and --allow-truncated go with process");
    if (options.overwrite && options.noOverwrite) throw UsageError("give -y or -n, not both");
    if (options.inPlace && (options.noOverwrite || !options.format.empty()))
        throw UsageError("--in-place replaces IN in its own format; -n and --format do not go with it");
    if (command != "process" && (options.inPlace || options.autoFlip))
        throw UsageError("--in-place and --auto go with process");
    if (command != "process" && command != "detect" && !options.plot.empty())
        throw UsageError("--plot goes with process and detect");
    const bool detecting = command == "detect" || options.autoFlip;
    if (!detecting && !options.reference.empty()) throw UsageError("--reference goes with detect and process --auto");
    if (command != "demo" && !options.folder.empty()) throw UsageError("--dir goes with demo");
    if (command == "detect" && !options.outputDir.empty())
        throw UsageError("detect writes no files: --output-dir goes with process");
    if (command != "process" && command != "detect" && (!options.outputDir.empty() || options.recursive || options.jobs))
        throw UsageError("--output-dir goes with process, -r and -j with process and detect");
    return options;
}

}  // namespace polflip::host
