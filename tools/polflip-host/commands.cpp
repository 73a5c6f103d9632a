#include "commands.h"

#include <cstdio>
#include <string>

#include "detect/detect_command.h"
#include "cli/host_error.h"
#include "presets/preset_store.h"
#include "process/process_batch.h"
#include "process/process_commit.h"
#include "process/process_plan.h"

namespace polflip::host {

namespace {

const char* FlipOrPass(bool flag) { return flag ? "flip" : "pass"; }

}  // namespace

int RunProcess(const PluginLibrary& library, const Options& options) {
    if (options.resume) return ResumeCopyBacks(options.files, options.quiet);
    // Several inputs go to the batch, which makes a request for each.
    const bool batch = IsProcessBatch(options);
    ProcessRequest request;
    request.input = batch ? std::string() : options.files[0];
    request.output = batch ? std::string() : options.files[1];
    request.inPlace = options.inPlace;
    request.keepLinks = options.keepLinks;
    request.autoFlip = options.autoFlip;
    request.overwrite = options.overwrite ? Overwrite::Replace : options.noOverwrite ? Overwrite::Never : Overwrite::Ask;
    request.format = options.format;
    request.allowUnchanged = options.allowUnchanged;
    request.allowTruncated = options.allowTruncated;
    request.quiet = options.quiet;
    request.plot = options.plot;
    request.plotMilliseconds = options.plotMilliseconds;
    request.plotStartMilliseconds = options.plotStartMilliseconds;
    Flags flags{options.left, options.right};
    if (options.autoFlip) {
        // The choice reads IN: everything about the outputs is settled first.
        RefuseBeforeReading(request);
        const AutoFlip choice = ChooseAutoFlip(options, request.input);
        if (!choice.flip) return choice.exitCode;
        flags = choice.flags;
    }
    const Instance instance = options.preset.store == PresetLocation::Store::None
                                  ? InstanceWithFlags(library, flags)
                                  : LoadPresetInstance(library, options.preset);
    if (options.preset.store != PresetLocation::Store::None && !options.quiet) {
        const Flags flags = FlagsOf(*instance.get());
        std::fprintf(IsStandardOutput(request.output) ? stderr : stdout, "preset: %s: left %s, right %s\n", Describe(options.preset).c_str(), FlipOrPass(flags.left),
                    FlipOrPass(flags.right));
    }
    if (batch) return RunProcessBatch(instance, options, request);
    return Report(request, ProcessFile(instance, request));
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
    info.size = sizeof info;
    if (library.PlugInInfo(&info) != 1) throw HostError(library.path() + ": PlugInInfo refused the record");
    std::printf("library:  %s\n", library.path().c_str());
    std::printf("effect:   %s\n", info.effectName ? info.effectName : "(none)");
    std::printf("maker:    %s\n", info.vendorName ? info.vendorName : "(none)");
    std::printf("fields:   0x%08x 0x%08x\n", info.field1, info.field4);
    std::printf("stores:   profile file, registry %s, preset tree\n",
                library.registry.available() ? "(stand-in exported)" : "(not exported by this library)");
    std::printf("channels: flips mono and stereo 32-bit float streams, in requests of at most %d frames\n",
                StreamBlockFrames);
    std::string exports;
#define POLFLIP_NAME(name) exports += std::string(exports.empty() ? "" : " ") + #name;
    POLFLIP_ENTRY_POINTS(POLFLIP_NAME)
#undef POLFLIP_NAME
    std::printf("exports:  %s\n", exports.c_str());
    return kExitOk;
}

}  // namespace polflip::host
