/*
 * Runs process, the two preset commands and info on a loaded plug-in, and turns their outcomes
 * into exit codes. RunProcess makes one ProcessRequest from the options; RunWithFlags then settles
 * the channels, from detection, a preset or the command line, and hands a plug-in instance to the
 * single-file or the batch run. The options must have passed the checks of the command table,
 * since the file list is read here without counting. Under --json, stdout is kept for the records.
 */
#include "commands.h"

#include <cstdio>
#include <string>

#include "batch/file_report.h"
#include "detect/detect_command.h"
#include "cli/host_error.h"
#include "cli/interruption.h"
#include "files/output_file.h"
#include "presets/preset_store.h"
#include "process/process_batch.h"
#include "process/process_commit.h"
#include "process/process_plan.h"
#include "process/process_record.h"

namespace polflip::host {

namespace {

const char* FlipOrPass(bool flag) { return flag ? "flip" : "pass"; }

// process --auto when detect finds nothing inverted: nothing is written, and the code says why.
// In polarity has a code of its own so that a script tells "wrote the fix" (0) from "there was
// nothing to fix" without reading the output; 4 and 5 are detect's own.
constexpr int kExitNothingToFlip = 3;

// What --auto found when it flips nothing, for the JSON record.
const char* AutoFinding(int detectCode) {
    return detectCode == kExitPhaseShifted ? "phase-shifted" : detectCode == kExitUndecided ? "cannot tell" : "in polarity";
}

// Tests the codes in the same order as AutoFinding, so a new code needs a branch in both; one that
// neither names reads as in polarity.
const char* AutoNote(int detectCode) {
    return detectCode == kExitPhaseShifted ? "phase-shifted, not inverted: a flip would not undo it, so nothing is flipped"
           : detectCode == kExitUndecided  ? "cannot tell, so nothing is flipped"
                                           : "in polarity, nothing to flip";
}

// The flags chosen (by --auto, a preset or the command line), then the file or the batch run.
int RunWithFlags(const PluginLibrary& library, const Options& options, ProcessRequest& request, bool batch) {
    Flags flags{options.left, options.right};
    if (options.autoFlip) {
        // The choice reads IN: everything about the outputs is settled first.
        RefuseBeforeReading(request);
        // A copy, so that silencing detection leaves this command's own quiet as it was: with
        // --json and no -q, analysis is quiet and options is not.
        Options analysis = options;
        analysis.quiet = options.quiet || options.json;  // detect's text is not part of a JSON report
        const AutoFlip choice = ChooseAutoFlip(analysis, request.input);
        if (!choice.flip) {
            if (options.json) {
                FileReport record = ProcessSkippedRecord(request.input, request.output, AutoNote(choice.exitCode));
                record.details["auto"] = AutoFinding(choice.exitCode);
                std::fputs(JsonLine(record).c_str(), stdout);
                std::fflush(stdout);
            }
            return choice.exitCode == kExitOk ? kExitNothingToFlip : choice.exitCode;
        }
        flags = choice.flags;
    }
    // A named store wins over `flags`, whatever set them; CheckProcess keeps the two from being
    // given together.
    const Instance instance = options.preset.store == PresetLocation::Store::None
                                  ? InstanceWithFlags(library, flags)
                                  : LoadPresetInstance(library, options.preset);
    if (options.preset.store != PresetLocation::Store::None && !options.quiet) {
        // Read back from the loaded instance: options.left and options.right say nothing about a
        // preset. The line goes to stderr when stdout carries the audio or the JSON records.
        const Flags flags = FlagsOf(*instance.get());
        std::fprintf(IsStandardOutput(request.output) || options.json ? stderr : stdout, "preset: %s: left %s, right %s\n",
                     Describe(options.preset).c_str(), FlipOrPass(flags.left), FlipOrPass(flags.right));
    }
    if (batch) return RunProcessBatch(instance, options, request);
    if (!options.json) return Report(request, ProcessFile(instance, request));
    const ProcessResult result = ProcessFile(instance, request);
    FileReport record = ProcessRecord(request, result);
    if (options.autoFlip) record.details["auto"] = "inverted";
    return ReportAsJson(request, result, record);
}

}  // namespace

int RunProcess(const PluginLibrary& library, const Options& options) {
    // This comes first since a --resume list may hold a single name, and files[1] below would then
    // be out of range. The library is not used in this mode.
    if (options.resume) return ResumeCopyBacks(options.files, options.quiet);
    // Several inputs go to the batch, which makes a request for each.
    const bool batch = IsProcessBatch(options);
    ProcessRequest request;
    request.input = batch ? std::string() : options.files[0];
    request.output = batch ? std::string() : options.files[1];
    request.inPlace = options.inPlace;
    request.keepLinks = options.keepLinks;
    request.autoFlip = options.autoFlip;
    // -y and -n cannot both be set after CheckProcess, so the order of the tests decides nothing.
    request.overwrite = options.overwrite ? Overwrite::Replace : options.noOverwrite ? Overwrite::Never : Overwrite::Ask;
    request.format = options.format;
    request.allowUnchanged = options.allowUnchanged;
    request.allowTruncated = options.allowTruncated;
    request.quiet = options.quiet;
    request.plot = options.plot;
    request.plotMilliseconds = options.plotMilliseconds;
    request.plotStartMilliseconds = options.plotStartMilliseconds;
    // Thrown before the try below, so that this usage error prints no JSON record onto the stream
    // it is about. A batch has no OUT name to test.
    if (options.json && !batch && IsStandardOutput(request.output))
        throw UsageError("--json writes its report on standard output, which OUT \"-\" takes for the audio; "
                         "give OUT a file");
    if (batch || !options.json) return RunWithFlags(library, options, request, batch);
    // The JSON report holds a failure too; the message also goes to stderr as always.
    try {
        return RunWithFlags(library, options, request, batch);
    } catch (const std::exception& error) {
        // An interrupted run prints no failure record. The exception goes on in either case, so
        // the exit code stays the caller's to choose.
        if (!Interrupted()) {
            std::fputs(JsonLine(ProcessFailedRecord(request.input, request.output, error.what())).c_str(), stdout);
            std::fflush(stdout);
        }
        throw;
    }
}

int RunPresetSave(const PluginLibrary& library, const Options& options) {
    const Instance instance = InstanceWithFlags(library, Flags{options.left, options.right});
    SavePresetInstance(library, options.preset, instance);
    if (!options.quiet)
            std::printf("saved %s: left %s, right %s\n", Describe(options.preset).c_str(), FlipOrPass(options.left),
                    FlipOrPass(options.right));
    return kExitOk;
}

int RunPresetShow(const PluginLibrary& library, const Options& options) {
    const Instance instance = LoadPresetInstance(library, options.preset);
    const Flags flags = FlagsOf(*instance.get());
    std::printf("%s\nleft:  %s\nright: %s\n", Describe(options.preset).c_str(), FlipOrPass(flags.left), FlipOrPass(flags.right));
    return kExitOk;
}

int RunInfo(const PluginLibrary& library) {
    PlugInInfoRecord info{};
    // The record starts zeroed, with its size filled in before the call; a return other than 1 is
    // taken as a refusal.
    info.size = sizeof info;
    if (library.PlugInInfo(&info) != 1) throw HostError(library.path() + ": PlugInInfo refused the record");
    std::printf("library:  %s\n", library.path().c_str());
    // A null name must not reach printf, where %s needs a string.
    std::printf("effect:   %s\n", info.effectName ? info.effectName : "(none)");
    std::printf("maker:    %s\n", info.vendorName ? info.vendorName : "(none)");
    std::printf("fields:   0x%08x 0x%08x\n", info.field1, info.field4);
    std::printf("stores:   profile file, registry %s, preset tree\n",
                library.registry.available() ? "(stand-in exported)" : "(not exported by this library)");
    std::printf("channels: flips mono and stereo 32-bit float streams, in requests of at most %d frames\n",
                StreamBlockFrames);
    std::string exports;
// Applied to each entry of the list, it adds the name, with a blank before it unless it is the
// first: A, then B, gives "A B".
#define POLFLIP_NAME(name) exports += std::string(exports.empty() ? "" : " ") + #name;
    POLFLIP_ENTRY_POINTS(POLFLIP_NAME)
#undef POLFLIP_NAME
    std::printf("exports:  %s\n", exports.c_str());
    return kExitOk;
}

}  // namespace polflip::host
