// The table of commands: each command's name, help, and its options bound to the fields of its
// request, with the rules between them. The parser (cli/command_line.cpp) and the help
// (cli/help_text.cpp) read it, in the program and in the commands' module, which runs the request
// (command_runs.cpp); a command's options are declared in its Declare function alone.
#include <CLI/CLI.hpp>

#include "cli/host_error.h"
#include "cli/number_option.h"
#include "cli/preset_options.h"
#include "commands.h"
#include "detect/detect_command.h"

namespace polflip::host {

namespace {

// The shortest lag window and drawing that mean something: 0.1 ms is a few frames at the
// common rates (4.8 at 48 kHz), less would be a frame or none.
constexpr double kMinMilliseconds = 0.1;

// A command's request with the function that checks it.
template <typename Request, void (*CheckRequest)(const CLI::App&, const Request&)>
class Bound final : public RequestOf<Request> {
public:
    // The rules are a free function given as a template argument, so each command's check gets its
    // own request type while the caller knows only ParsedCommand. The this-> is required: request
    // belongs to a base class that depends on Request, and a bare name would not be looked up
    // there.
    void Check(const CLI::App& command) const override { CheckRequest(command, this->request); }
};

// A command's options declared on `command` by `Declare`, bound to the fields of a request of its own.
template <typename Request, void (*Declare)(CLI::App&, Request&, std::string& library),
          void (*CheckRequest)(const CLI::App&, const Request&)>
std::unique_ptr<ParsedCommand> Bind(CLI::App& command, std::string& library) {
    // The request is made on the heap before its options are declared, because they keep
    // references into its fields. Moving the returned pointer leaves those references valid, but
    // the object, and the caller's library string, must live until the command line has been
    // parsed.
    auto bound = std::make_unique<Bound<Request, CheckRequest>>();
    Declare(command, bound->request, library);
    return bound;
}

void FlagOptions(CLI::App& command, Flags& flags) {
    command.add_flag("--left", flags.left, "flip the left channel (channel 0; the only channel of a mono file)")
        ->group("Flags");
    command.add_flag("--right", flags.right, "flip the right channel (channel 1 of a stereo file)")->group("Flags");
    // --both has no field of its own. Its callback sets the two channel flags, so after the parse
    // nothing tells it from --left --right, and giving it along with one of them is harmless.
    command
        .add_flag_callback(
            "--both",
            [&flags] {
                flags.left = true;
                flags.right = true;
            },
            "flip both channels: the same as --left --right")
        ->group("Flags");
}

// Of the callers here only process uses the default description; detect, preset save and demo pass
// their own.
void QuietOption(CLI::App& command, bool& quiet,
                 const char* description = "print errors only (--json records keep the warnings)") {
    command.add_flag("-q,--quiet", quiet, description)->group("Options");
}

void JsonOption(CLI::App& command, bool& json, const char* description) {
    command.add_flag("--json", json, description)->group("Options");
}

// An empty string means that the option was not given: WithLibrary in command_runs.cpp then loads
// what LibraryNextToProgram() names. Each command that runs through WithLibrary declares this
// option.
void LibraryOption(CLI::App& command, std::string& library) {
    command.add_option("--library", library, "the plug-in to load (default: libPolflip.so next to this program)")
        ->type_name("PATH")
        ->group("Options");
}

// -y and -n: what becomes of an existing output; both given is refused by the command's check.
void OverwriteOptions(CLI::App& command, Overwrite& rule, const char* replace, const char* never) {
    // Both callbacks write the same rule, so it can hold only one of the two answers. With neither
    // option given, no callback runs and the rule keeps the value its request started with, which
    // is the default that the help texts describe.
    command
        .add_flag_callback(
            "-y,--overwrite", [&rule] { rule = Overwrite::Replace; }, replace)
        ->group("Options");
    command
        .add_flag_callback(
            "-n,--no-overwrite", [&rule] { rule = Overwrite::Never; }, never)
        ->group("Options");
}

void CheckOverwrite(const CLI::App& command) {
    // Asks the command which options were given instead of reading the rule, where one of the two
    // would have overwritten the other. CLI11 throws when asked to count an option that was never
    // declared, so this may be called only for commands that use OverwriteOptions.
    if (command.count("-y") && command.count("-n")) throw UsageError("give -y or -n, not both");
}

// A number option, read by `set` from its plain decimal text.
template <typename Set>
void NumberOption(CLI::App& command, const char* names, const char* value, const char* description, Set set) {
    // Taken as a string although it is a number, so that `set` sees the words as typed and can
    // apply the strict reading of number_option.h. Bound to a double, CLI11 would do the
    // conversion itself and accept forms such as 1e3.
    command.add_option_function<std::string>(names, set, description)->type_name(value)->group("Options");
}

void BatchOptions(CLI::App& command, bool& recursive, unsigned& jobs) {
    command.add_flag("-r,--recursive", recursive, "folders given as inputs: their subfolders too")->group("Options");
    // Without -j the callback never runs and jobs keeps its initial value, which stands for the
    // default. "-j 8" stores 8; 0 and 1025 are out of range and "2.5" is refused for its point,
    // each with a message that names -j, whichever spelling was typed.
    NumberOption(command, "-j,--jobs", "N", "with several files: how many run at once (default: the cores)",
                 [&jobs](const std::string& text) { jobs = CountOption("-j", text, "files", 1, 1024); });
}

void DetectionOptions(CLI::App& command, DetectionSettings& settings, const char* reference, const char* lag) {
    // process and detect share these two options but word them differently, so the descriptions
    // come from the caller. CheckProcess looks both up by name: a name changed here must be
    // changed there too.
    command.add_option("--reference", settings.reference, reference)->type_name("REF")->group("Options");
    NumberOption(command, "--max-lag-ms", "MS", lag, [&settings](const std::string& text) {
        // The range is repeated in the help texts of both callers, which have to follow a change
        // of either bound. 0.1 itself is accepted and 0.05 is refused.
        settings.maxLagMilliseconds = DecimalOption("--max-lag-ms", text, "milliseconds", kMinMilliseconds, 1000);
    });
}

// An empty file name stands for no drawing; the checks below test for that and do not ask whether
// the option was given.
void PlotOption(CLI::App& command, std::string& plot, const char* description) {
    command.add_option("--plot", plot, description)->type_name("FILE.svg")->group("Options");
}

// process

void DeclareProcess(CLI::App& command, ProcessCommand& process, std::string& library) {
    // The lambdas below capture `each` by reference. That binds them to the object inside the
    // request, not to this local name, so they remain valid after the function has returned.
    ProcessRequest& each = process.each;
    FlagOptions(command, process.flags);
    DeclarePresetOptions(command, process.preset);
    OverwriteOptions(command, each.overwrite, "replace OUT when it exists",
                     "never replace an existing OUT (the default also refuses, pointing at -y)");
    command.add_flag("--in-place", each.inPlace, "replace each IN itself (through a complete, checked temporary copy)")
        ->group("Options");
    command
        .add_flag("--keep-links", each.keepLinks,
                  "a replaced file with other names (hard links) keeps them all: the output is copied into it "
                  "through a journal (default: the name given gets the new file, the others keep the old one)")
        ->group("Options");
    command
        .add_flag("--resume", process.resume,
                  "finish the copy-back into each FILE that an interrupted --keep-links run left, from its journal")
        ->group("Options");
    command.add_option("--output-dir", process.inputs.outputDir, "flip each IN into DIR under its own name")
        ->type_name("DIR")
        ->group("Options");
    BatchOptions(command, process.inputs.recursive, process.inputs.jobs);
    command.add_flag("--auto", each.autoFlip, "flip what detect finds inverted (one input; no flags or preset)")
        ->group("Options");
    command
        .add_flag("--align", each.align,
                  "with --auto: also delay the leading channel by the lag detect found, in whole frames "
                  "(zeros move in at the start; the fraction left is reported)")
        ->group("Options");
    DetectionOptions(command, process.detection, "--auto: compare the take with this recording",
                     "--auto: the lags searched each way, from 0.1 to 1000 (default 10)");
    command
        .add_option("--format", each.format,
                    "the container of OUT (wav, flac, aiff, w64, caf, au, ogg, ...); default: OUT's extension, "
                    "else IN's container; with --output-dir, each output gets its extension")
        ->type_name("NAME")
        ->group("Options");
    command
        .add_flag("--allow-unchanged", each.allowUnchanged,
                  "accept a request that changes no sample (e.g. --right on a mono file)")
        ->group("Options");
    command
        .add_flag("--allow-truncated", each.allowTruncated,
                  "flip what there is of a file cut short before its declared samples (a warning)")
        ->group("Options");
    PlotOption(command, each.plot, "draw each channel before and after (one input only)");
    // Two names for one option, while the error message uses the first. The range starts at 0, not
    // at kMinMilliseconds, because this is a position, and 0 is the very start of the file.
    NumberOption(command, "--plot-start-ms,--plot-start", "MS",
                 "where the drawing starts (default: the first frame that is not silent; also --plot-start)",
                 [&each](const std::string& text) {
                     each.plotStartMilliseconds = DecimalOption("--plot-start-ms", text, "milliseconds", 0, 1e12);
                 });
    // A length, unlike the start above, so it has to be at least kMinMilliseconds. The upper bound
    // is 24 hours: 24 * 3600 * 1000 milliseconds.
    NumberOption(command, "--plot-ms", "MS", "how many milliseconds to draw, from 0.1 (default 10)",
                 [&each](const std::string& text) {
                     each.plotMilliseconds =
                         DecimalOption("--plot-ms", text, "milliseconds", kMinMilliseconds, 86400000);
                 });
    QuietOption(command, each.quiet);
    JsonOption(command, process.json,
               "one JSON object per file on stdout, as each is done (JSON Lines), in place of the text and "
               "the table (not with OUT \"-\")");
    LibraryOption(command, library);
    // A name without dashes declares a positional argument. IN, OUT and any further inputs all
    // land in this one list, and the parser does not tell them apart; CheckProcess judges from
    // their number and the other options whether they fit.
    command.add_option("files", process.inputs.files);
}

// Sorts the request into one of three modes, --resume, --auto or channels chosen by the user, and
// checks the number of files and the excluded options for that mode. The rules after the branches
// hold for all three. The first broken rule throws, so the order decides which message a line with
// several mistakes gets.
void CheckProcess(const CLI::App& command, const ProcessCommand& process) {
    const ProcessRequest& each = process.each;
    const ProcessInputs& inputs = process.inputs;
    const std::size_t files = inputs.files.size();
    // Runs before hasStore is worked out, so from here on a store that is set means a complete
    // preset.
    CheckPreset(process.preset);
    const bool hasStore = process.preset.store != PresetLocation::Store::None;
    const bool hasFlags = process.flags.left || process.flags.right;
    // Tested first because --resume needs neither an OUT nor flags: in the last branch "--resume
    // a.wav" would be refused for its missing OUT.
    if (process.resume) {
        if (files == 0) throw UsageError("process --resume needs the files whose copy-back to finish");
        if (hasStore || hasFlags || each.inPlace || each.autoFlip || !inputs.outputDir.empty() || !each.plot.empty() ||
            inputs.recursive || process.json)
            throw UsageError("process --resume takes only the files whose copy-back to finish");
    } else if (each.autoFlip) {
        // In place, the single name is both input and output, so one file is right; otherwise
        // there must be exactly IN and OUT. "--auto a.wav" is refused, and "--auto --in-place
        // a.wav" passes.
        if (each.inPlace ? files != 1 : files != 2)
            throw UsageError(each.inPlace ? "process --in-place needs one file" : "process needs IN and OUT");
        // The count above cannot catch this: "--auto --output-dir d a.wav b.wav" has two names,
        // which would pass for IN and OUT.
        if (!inputs.outputDir.empty() || inputs.recursive) throw UsageError("--auto goes with one input");
        if (hasStore || hasFlags) throw UsageError("--auto chooses the channels: give no --left, --right or preset");
    } else {
        // --output-dir counts as many even with one input, since then no name in the list is an
        // OUT. --in-place counts as many only from two files up, so "--in-place a.wav" is still a
        // single run and may have a --plot.
        const bool many = !inputs.outputDir.empty() || (each.inPlace && files > 1);
        if (!inputs.outputDir.empty() && each.inPlace) throw UsageError("give --output-dir or --in-place, not both");
        // A plain IN OUT pair writes one file, which leaves no place for the contents of a folder.
        if (inputs.recursive && !each.inPlace && inputs.outputDir.empty())
            throw UsageError("-r goes with --output-dir or --in-place");
        // Only --output-dir can get here with no files, since --in-place needs more than one to
        // count as many; hence the message names that option alone.
        if (many && files == 0) throw UsageError("process --output-dir needs one or more inputs");
        if (many && !each.plot.empty()) throw UsageError("--plot goes with one input");
        // What remains is a single run. --in-place with no file at all also ends here: many is
        // false and 0 differs from 1.
        if (!many && (each.inPlace ? files != 1 : files != 2))
            throw UsageError(each.inPlace ? "process --in-place needs a file"
                                          : "process needs IN and OUT, or --output-dir DIR and the inputs");
        // Together with the next test this leaves exactly one source for the flags, either the
        // options or the preset, so no order of precedence between them is needed.
        if (hasStore && hasFlags) throw UsageError("give --left/--right or a preset, not both");
        if (!hasStore && !hasFlags) throw UsageError("nothing to flip: give --left, --right or a preset");
    }
    // Outside the branches, so that -y with -n is refused under --resume and --auto as well.
    CheckOverwrite(command);
    // -n contradicts the replacing of IN, while -y asks for what happens anyway and is let
    // through. It has to be counted, since the overwrite rule alone does not say what was typed.
    if (each.inPlace && (command.count("-n") || !each.format.empty()))
        throw UsageError("--in-place replaces IN in its own format; -n and --format do not go with it");
    if (each.align && !each.autoFlip)
        throw UsageError("--align applies the lag that --auto finds: give --auto with it");
    if (!each.autoFlip && command.count("--reference"))
        throw UsageError("--reference goes with detect and process --auto");
    // Counted because the field cannot show whether the user set it: "--max-lag-ms 10" stores the
    // same number as the default that the help text gives.
    if (!each.autoFlip && command.count("--max-lag-ms"))
        throw UsageError("--max-lag-ms goes with detect and process --auto");
}

// detect

void DeclareDetect(CLI::App& command, DetectRequest& detect, std::string&) {
    // The library parameter of this function has no name because detect loads no plug-in: it
    // declares no --library, and RunDetectCommand ignores the string too.
    DetectionOptions(command, detect.detection,
                     "compare each channel of each take with this recording (its channels mixed to one)",
                     "the lags searched each way, from 0.1 to 1000 (default 10)");
    PlotOption(command, detect.plot, "draw the correlation against the lag and the phase by band under it");
    // detect writes no audio, so here the rule concerns the plot alone, and CheckDetect refuses -y
    // or -n without one.
    OverwriteOptions(command, detect.plotOverwrite, "replace the plot when it exists",
                     "never replace an existing plot (the default also refuses, pointing at -y)");
    BatchOptions(command, detect.recursive, detect.jobs);
    // Stored among the detection settings, whereas process keeps its own option of this name with
    // the request for each file.
    command
        .add_flag("--allow-truncated", detect.detection.allowTruncated,
                  "analyse what there is of a file cut short before its declared samples (a warning)")
        ->group("Options");
    QuietOption(command, detect.quiet, "print errors only; the exit status tells the verdict");
    JsonOption(command, detect.json,
               "one JSON object per file on stdout, as each is done (JSON Lines), in place of the text");
    command.add_option("files", detect.files);
}

void CheckDetect(const CLI::App& command, const DetectRequest& detect) {
    // One file is enough and there is no upper limit, as no name in the list is an output. Unlike
    // CheckProcess, nothing here ties --plot to a single input.
    if (detect.files.empty()) throw UsageError("detect needs a file");
    CheckOverwrite(command);
    // The options are counted because the rule holds a value even when neither was typed, so it
    // cannot tell a stray -y or -n from the default.
    if ((command.count("-y") || command.count("-n")) && detect.plot.empty())
        throw UsageError("-y and -n say what becomes of an existing plot: they go with --plot");
}

// preset save, preset show

void DeclarePresetSave(CLI::App& command, PresetCommand& preset, std::string& library) {
    // Shares PresetCommand with preset show, which declares neither the flags nor --quiet; there
    // these fields simply keep their initial values.
    FlagOptions(command, preset.flags);
    DeclarePresetOptions(command, preset.preset);
    QuietOption(command, preset.quiet, "print errors only");
    LibraryOption(command, library);
}

void DeclarePresetShow(CLI::App& command, PresetCommand& preset, std::string& library) {
    DeclarePresetOptions(command, preset.preset);
    LibraryOption(command, library);
}

// CheckPreset accepts a request without a preset, because for process it is optional. The preset
// commands cannot do without one, so None is refused here as well. A half-given preset fails in
// the first call, with the message that names its missing part; `command` only serves the wording
// of the second.
void RequirePreset(const PresetLocation& preset, const char* command) {
    CheckPreset(preset);
    if (preset.store == PresetLocation::Store::None)
        throw UsageError(std::string(command) + " needs a preset: --profile, --registry or --tree");
}

// No rule asks for a flag, in keeping with the usage text, where all three are optional.
void CheckPresetSave(const CLI::App&, const PresetCommand& save) { RequirePreset(save.preset, "preset save"); }

void CheckPresetShow(const CLI::App&, const PresetCommand& show) { RequirePreset(show.preset, "preset show"); }

// info, demo

void DeclareInfo(CLI::App& command, InfoCommand&, std::string& library) { LibraryOption(command, library); }

// Empty but needed: Bind takes a check function as a template argument, and Check is pure virtual
// in ParsedCommand, so a command without rules still has to supply one. CheckDemo is there for the
// same reason.
void CheckInfo(const CLI::App&, const InfoCommand&) {}

void DeclareDemo(CLI::App& command, DemoCommand& demo, std::string& library) {
    // The default is only described here. It comes from the initial value of the field in
    // DemoCommand, so the two have to be kept in step.
    command.add_option("--dir", demo.folder, "where its files go (default: ./polflip-demo)")
        ->type_name("DIR")
        ->group("Options");
    QuietOption(command, demo.quiet, "print errors only");
    LibraryOption(command, library);
}

void CheckDemo(const CLI::App&, const DemoCommand&) {}

}  // namespace

// Built on the first call and kept until the program ends, so a pointer to an entry, such as the
// one in CommandLine, stays valid. The names tie the table to kRuns in command_runs.cpp:
// RunCommand throws for a name it does not find there. The request type given to Bind must match
// as well, since RunAs casts to it and the cast throws on another type.
const std::vector<CommandSpec>& Commands() {
    // Each entry is filled by position, in the order of the fields of CommandSpec: name, summary,
    // usage, about, notes, examples, declare. The first six are all plain strings, so two that
    // change places still compile and only show up as wrong help. An empty usage, as for info,
    // means that nothing follows the name.
    static const std::vector<CommandSpec> commands{
        {"process",
         "flip the polarity of audio files through the plug-in: IN into OUT, each IN in place, or many into a "
         "folder; --auto flips what detect finds inverted",
         "[FLAGS | PRESET] [OPTIONS] IN OUT\n"
         "--in-place [FLAGS | PRESET] [OPTIONS] IN...\n"
         "--output-dir DIR [FLAGS | PRESET] [OPTIONS] IN...\n"
         "--auto [--align] [--reference REF] [--max-lag-ms MS] [OPTIONS] IN OUT\n"
         "--resume FILE...",
         R"(Flips the polarity of IN into OUT, through the plug-in. OUT appears only when complete and
checked; an existing OUT is replaced only with -y. IN or OUT "-" is standard input or output.
--in-place replaces each IN by its flipped form, through a temporary file; a file with other
names (hard links) gets a new file and the other names keep the old one, unless --keep-links
writes the file they share (--resume finishes such a write that was interrupted). --output-dir
flips each IN into DIR under its own name. An IN that is a folder gives its audio files (with -r
those of its subfolders too, kept in the same subfolders of DIR). --auto flips what detect
finds inverted: the right channel of a stereo file, or the channels of a take inverted
against REF; nothing when none is. --align also applies the lag detect found, by whole frames:
the channel that leads is delayed (the left when the right lags it; a take channel that leads
REF), zeros move in at its start, the file keeps its length, and the fraction of a frame left
is reported. A take that lags REF is refused (it would have to move earlier).
)",
         R"(Only mono and stereo files are flipped; a file of more channels passes unchanged, written
only with --allow-unchanged.
With several files, one line per running file and a total show on stderr (when it is a
terminal), a table of every file ends the run (not with -q or --json), and a file that fails
does not stop the others. A mono file under --right alone is skipped there with a note (one
file given alone is refused, unless --allow-unchanged).
--json: per file "result" is "exact", "re-encoded", "skipped" or "failed" (see docs/host.md).
Exit status: 0 done (every file; skipped ones count as done), 1 failed (the cause on stderr),
2 wrong usage, 130 interrupted.
--auto: 0 flipped (or aligned) and written, 3 in polarity (nothing to flip), 4 undecided,
5 phase-shifted; nothing is written with 3, 4 or 5.
)",
         "polflip-host process --right take.wav fixed.wav\n"
         "polflip-host process --both --in-place -r recordings/\n"
         "polflip-host process --auto --reference close-mic.wav room-mic.wav room-mic-fixed.flac",
         Bind<ProcessCommand, DeclareProcess, CheckProcess>},
        {"detect",
         "say whether the right channel of a stereo file (or each take against a reference) is "
         "polarity-inverted, from their correlation; writes nothing",
         "[--max-lag-ms MS] [--plot FILE.svg] [-j N] [-r] [-q] [--json] FILE...\n"
         "--reference REF [OPTIONS] TAKE...",
         R"(Says whether the right channel of each FILE is polarity-inverted relative to the left (or
each channel of each take relative to REF, its channels mixed to one), from the sign of their
correlation's strongest peak over the lags within --max-lag-ms each way, over the whole file
and its loudest stretches. The phase per third-octave band, the two aligned at that lag, can
only hold that back: when the bands that carry most of the common signal are each turned well
away from 0 and 180 degrees (an all-pass, a 90-degree shift) the verdict is "phase-shifted",
which a flip would not undo. A filtered, delayed or distant copy keeps its polarity (its tone
is said to differ when it does). "cannot tell" when the signals are silent, too little alike,
or their peaks of both signs about as strong. A file cut short is refused unless
--allow-truncated.
Writes no audio. A FILE that is a folder gives its audio files (-r: its subfolders' too).
)",
         R"(Exit status: 0 all in polarity, 3 some channel inverted, 5 none inverted but some
phase-shifted, 4 none of those but some undecided ("cannot tell"), 1 some file failed,
2 wrong usage, 130 interrupted.
)",
         "polflip-host detect take.wav\n"
         "polflip-host detect -r --plot lags.svg sessions/\n"
         "polflip-host detect --reference close-mic.wav room-left.wav room-right.wav",
         Bind<DetectRequest, DeclareDetect, CheckDetect>},
        {"preset save", "store the flags as a preset in one of the plug-in's three stores",
         "[--left] [--right] [--both] PRESET",
         "Stores the flags as a preset in one of the plug-in's three stores, through the plug-in, and\n"
         "reads it back to make sure the store kept it.\n",
         "Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage.\n",
         "polflip-host preset save --right --profile presets.ini --section 'Flip right'",
         Bind<PresetCommand, DeclarePresetSave, CheckPresetSave>},
        {"preset show", "print the flags that a preset loads", "PRESET",
         "Prints the flags that a preset in one of the plug-in's three stores loads, through the plug-in.\n",
         "Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage.\n",
         "polflip-host preset show --tree presets.xml --element Presets/FlipRight",
         Bind<PresetCommand, DeclarePresetShow, CheckPresetShow>},
        {"info", "the plug-in's name, maker, fields, stores and exports", "",
         "Prints the plug-in's name, maker, fields, stores and exports, as the library reports them.\n",
         "Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage.\n",
         "polflip-host info\npolflip-host --library ./libPolflip.so info", Bind<InfoCommand, DeclareInfo, CheckInfo>},
        {"demo",
         "make a stereo test signal, flip its left channel with a preset in a profile file, and write "
         "the files, a plot and the verification",
         "[--dir DIR]",
         "Makes a second of stereo tones, saves a preset that flips the left channel to a profile file\n"
         "and loads it back through the plug-in, flips the tones with it, and writes the input, the\n"
         "output, the preset file and a plot into DIR, with the verification.\n",
         "Exit status: 0 done, 1 failed (the cause on stderr), 2 wrong usage.\n",
         "polflip-host demo --dir /tmp/polflip-demo", Bind<DemoCommand, DeclareDemo, CheckDemo>},
    };
    return commands;
}

}  // namespace polflip::host
