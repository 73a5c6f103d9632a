#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/channel_name.h"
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
    return detectCode == kExitPhaseShifted ? "phase-shifted"
           : detectCode == kExitUndecided  ? "cannot tell"
                                           : "in polarity";
}

const char* AutoNote(int detectCode) {
    return detectCode == kExitPhaseShifted
               ? "phase-shifted, not inverted: a flip would not undo it, so nothing is flipped"
           : detectCode == kExitUndecided ? "cannot tell, so nothing is flipped"
                                          : "in polarity, nothing to flip";
}

// The whole-frame delays that bring each channel --auto found lagging or leading into line with
// its reference, said in `said`: only delays, so the leading signal is delayed (the left channel
// when the right lags it). A take that lags a reference file would have to move earlier: refused.
std::vector<uint64_t> AlignDelays(const AutoFlip& choice, const std::string& input, std::string& said,
                                  nlohmann::ordered_json& record) {
    std::vector<uint64_t> delays(2, 0);
    for (const AutoFlip::Lag& lag : choice.lags) {
        if (lag.frames == 0) continue;
        std::size_t channel = lag.channel;
        if (lag.againstReference && lag.frames > 0)
            throw HostError(input + ": --align only delays: the " + ChannelName(lag.channel, choice.channels) +
                            " channel lags the reference by " + std::to_string(lag.frames) +
                            " frames and would have to move earlier; nothing written");
        if (!lag.againstReference && lag.frames > 0) channel = 0;  // the right lags: the left is delayed
        if (channel >= delays.size()) continue;
        const uint64_t frames = uint64_t(std::abs(lag.frames));
        delays[channel] = frames;
        char text[120];
        const double left = std::abs(lag.exact - lag.frames);
        std::snprintf(text, sizeof text, "aligned: %s delayed by %llu frames (%.2f ms); ",
                      ChannelName(channel, choice.channels).c_str(), static_cast<unsigned long long>(frames),
                      choice.sampleRate ? 1000.0 * double(frames) / choice.sampleRate : 0.0);
        said += input + ": " + text;
        if (lag.measured) {
            std::snprintf(text, sizeof text, "%.2f frames left\n", left);
            said += text;
        } else {
            said += "the fraction of a frame was not measured\n";
        }
        record.push_back({{"channel", ChannelName(channel, choice.channels)},
                          {"delay_frames", frames},
                          {"fraction_left", lag.measured ? nlohmann::ordered_json(left) : nlohmann::ordered_json()}});
    }
    return delays;
}

// The flags chosen (by --auto, a preset or the command line), then the file or the batch run.
int RunWithFlags(const PluginLibrary& library, const ProcessCommand& command, const ProcessRequest& request,
                 bool batch) {
    Flags flags = command.flags;
    const bool quiet = request.quiet;
    ProcessRequest aligned = request;
    nlohmann::ordered_json alignment = nlohmann::ordered_json::array();
    if (request.autoFlip) {
        // The choice reads IN: everything about the outputs is settled first.
        RefuseBeforeReading(request);
        // detect's text is not part of a JSON report
        // --allow-truncated lets the analysis read what the flip will.
        DetectionSettings detection = command.detection;
        detection.allowTruncated = request.allowTruncated;
        const AutoFlip choice = ChooseAutoFlip(detection, quiet || command.json, request.input, request.align);
        std::string said;
        if (request.align) aligned.delays = AlignDelays(choice, request.input, said, alignment);
        if (!said.empty() && !quiet)
            std::fputs(said.c_str(), IsStandardOutput(request.output) || command.json ? stderr : stdout);
        if (!choice.flip && alignment.empty()) {
            if (command.json) {
                FileReport record = ProcessSkippedRecord(request.input, request.output, AutoNote(choice.exitCode));
                record.details["auto"] = AutoFinding(choice.exitCode);
                std::fputs(JsonLine(record).c_str(), stdout);
                std::fflush(stdout);
            }
            return choice.exitCode == kExitOk ? kExitNothingToFlip : choice.exitCode;
        }
        flags = choice.flags;
    }
    const bool preset = command.preset.store != PresetLocation::Store::None;
    const Instance instance = preset ? LoadPresetInstance(library, command.preset) : InstanceWithFlags(library, flags);
    if (preset && !quiet) {
        const Flags loaded = FlagsOf(*instance.get());
        std::fprintf(IsStandardOutput(request.output) || command.json ? stderr : stdout,
                     "preset: %s: left %s, right %s\n", Describe(command.preset).c_str(), FlipOrPass(loaded.left),
                     FlipOrPass(loaded.right));
    }
    if (batch) return RunProcessBatch(instance, command.inputs, request, command.json);
    if (!command.json) return Report(aligned, ProcessFile(instance, aligned));
    const ProcessResult result = ProcessFile(instance, aligned);
    FileReport record = ProcessRecord(aligned, result);
    if (request.autoFlip) record.details["auto"] = flags.left || flags.right ? "inverted" : "in polarity";
    if (!alignment.empty()) record.details["aligned"] = alignment;
    return ReportAsJson(request, result, record);
}

}  // namespace

int RunProcess(const PluginLibrary& library, const ProcessCommand& command) {
    const std::vector<std::string>& files = command.inputs.files;
    if (command.resume) return ResumeCopyBacks(files, command.each.quiet);
    // Several inputs go to the batch, which makes a request for each.
    const bool batch = IsProcessBatch(command.inputs, command.each);
    ProcessRequest request = command.each;
    if (!batch) {
        request.input = files[0];
        request.output = request.inPlace ? files[0] : files[1];
        request.finishAfterCommit = true;
    }
    if (command.json && !batch && IsStandardOutput(request.output))
        throw UsageError(
            "--json writes its report on standard output, which OUT \"-\" takes for the audio; "
            "give OUT a file");
    if (batch || !command.json) return RunWithFlags(library, command, request, batch);
    // The JSON report holds a failure too; the message also goes to stderr as always.
    try {
        return RunWithFlags(library, command, request, batch);
    } catch (const std::exception& error) {
        // An interrupted file too: every input has its object.
        std::fputs(JsonLine(ProcessFailedRecord(request.input, request.output, error.what())).c_str(), stdout);
        std::fflush(stdout);
        throw;
    }
}

int RunPresetSave(const PluginLibrary& library, const PresetCommand& command) {
    const Instance instance = InstanceWithFlags(library, command.flags);
    SavePresetInstance(library, command.preset, instance);
    if (!command.quiet)
        std::printf("saved %s: left %s, right %s\n", Describe(command.preset).c_str(), FlipOrPass(command.flags.left),
                    FlipOrPass(command.flags.right));
    return kExitOk;
}

int RunPresetShow(const PluginLibrary& library, const PresetCommand& command) {
    const Instance instance = LoadPresetInstance(library, command.preset);
    const Flags flags = FlagsOf(*instance.get());
    std::printf("%s\nleft:  %s\nright: %s\n", Describe(command.preset).c_str(), FlipOrPass(flags.left),
                FlipOrPass(flags.right));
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
