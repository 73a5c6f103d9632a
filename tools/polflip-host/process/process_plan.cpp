#include "process/process_plan.h"

#include <sys/file.h>

#include <mutex>

#include "audio/output_format.h"
#include "audio/sample_format.h"
#include "cli/host_error.h"
#include "files/link_journal.h"
#include "files/same_file.h"
#include "process/read_back.h"

namespace polflip::host {

namespace {

// A stream instance of the host's own, copied from the configured one as a host copies a
// preset's instance for each stream. Batch jobs copy the one configured instance from several
// threads: one copy at a time.
Instance StreamInstance(const Instance& configured) {
    static std::mutex copying;
    const std::lock_guard<std::mutex> lock(copying);
    EffectInstance* copy = nullptr;
    if (configured.library().CopySettings(&copy, configured.get()) != 1 || !copy)
        throw HostError(configured.library().path() + ": CopySettings did not create an instance");
    return Instance(configured.library(), copy);
}

bool SameInode(const struct stat& a, const struct stat& b) { return IdentityOf(a) == IdentityOf(b); }

bool SameInode(const struct stat& a, const std::string& path) { return IdentityOf(path) == IdentityOf(a); }

// Why the flags change no sample of this file, if they do not.
std::optional<PassesUnchanged> Unchanged(std::size_t channels, const Flags& flags) {
    if (channels > 2) return PassesUnchanged{PassesUnchanged::Why::ManyChannels, channels};
    if (channels == 1 && flags.right && !flags.left)
        return PassesUnchanged{PassesUnchanged::Why::MonoRightOnly, channels};
    if (!flags.left && !flags.right) return PassesUnchanged{PassesUnchanged::Why::NoChannelFlipped, channels};
    return std::nullopt;
}

// The refusals that need nothing of the audio, then OUT's and the plot's places opened.
void PlanOutputs(const ProcessRequest& request, ProcessPlan& plan) {
    if (request.autoFlip && request.input == "-")
        throw HostError(
            "--auto reads IN twice, once to choose what to flip and once to flip it, and standard input "
            "can be read only once; save it to a file and give that",
            kExitUsage);
    // A FIFO or a device named as IN can be read only once too: a second open would wait for a
    // writer that never comes.
    struct stat in {};
    if (request.autoFlip && stat(request.input.c_str(), &in) == 0 && !S_ISREG(in.st_mode))
        throw HostError(request.input +
                            ": --auto reads IN twice, once to choose what to flip and once to flip it, and a pipe "
                            "or device can be read only once; save it to a file and give that",
                        kExitUsage);
    const bool same = request.output != "-" && SameFile(request.input, request.output);
    if (!request.inPlace && same)
        throw HostError(request.output + ": is the input file; use --in-place to replace it", kExitUsage);
    if (request.inPlace && !same)
        throw HostError(request.output + ": --in-place replaces the input; give it alone", kExitUsage);
    RefuseStandardOutputOnInput(request.input);
    for (const std::string& file : {request.input, request.output})
        if (const std::string problem = PendingCopyBackProblem(file); !problem.empty()) throw HostError(problem);
    struct stat existing {};
    if (request.keepLinks && stat(request.output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        existing.st_nlink > 1)
        if (const std::string problem = KeepLinksProblem(request.output); !problem.empty())
            throw HostError(problem, kExitUsage);
    plan.target = std::make_unique<OutputFile>(request.output, request.overwrite, request.inPlace);
    if (!request.plot.empty())
        plan.plot = std::make_unique<SideOutput>(request.plot, "a plot", request.overwrite,
                                                 std::vector<std::string>{request.input, request.output});
}

}  // namespace

void RefuseBeforeReading(const ProcessRequest& request) {
    ProcessPlan trial;
    PlanOutputs(request, trial);
}

ProcessPlan PlanProcess(const Instance& configured, const ProcessRequest& request, ProcessResult& result) {
    ProcessPlan plan;
    // Every place written to is checked before the input is read.
    PlanOutputs(request, plan);
    result.toStandardOutput = plan.target->toStandardOutput();
    // Read under the input's shared lock, so that no copy-back writes into it meanwhile; one
    // that was interrupted while this run waited has left its mark.
    plan.inputLock = FileLock(request.input);
    plan.inputLock.Wait(LOCK_SH, request.input + ": interrupted while waiting for another run to finish with it; " +
                                     request.output + " left as it was");
    if (plan.inputLock.open())
        if (const std::string problem = PendingCopyBackProblem(plan.inputLock.fd(), request.input); !problem.empty())
            throw HostError(problem);
    InputFindings found;
    found.allowTruncated = request.allowTruncated;
    plan.input.emplace(OpenInput(request.input, plan.identity, &found));
    if (plan.inputLock.open() && !SameInode(plan.identity, plan.inputLock.identity()))
        throw HostError(request.input + ": replaced by another program while it was opened; nothing written");
    if (!found.truncation.empty()) result.notes.push_back(InputCutShort{found.truncation});
    if (found.spooledBytes) result.notes.push_back(InputSpooled{found.spooledFormat, found.spooledBytes});
    // The names were compared before the input was opened; the file opened is what counts.
    if (request.inPlace && !SameInode(plan.identity, request.output))
        throw HostError(request.output + ": replaced by another program while it was opened; nothing written");
    if (!request.inPlace && request.output != "-" && SameInode(plan.identity, request.output))
        throw HostError(request.output + ": is the input file; use --in-place to replace it", kExitUsage);

    const SF_INFO& info = plan.input->info();
    result.inputDescription = Describe(info);
    const std::size_t channels = std::size_t(info.channels);
    // The flags asked for are the configured instance's; the stream runs on a copy of it.
    const Flags flags = FlagsOf(*configured.get());
    Verification& check = result.verification;
    check.format = ClassifySampleFormat(info.format);
    check.channels.resize(channels);
    // What the plug-in does to a block of this many channels.
    if (channels <= 2) {
        check.channels[0].flipped = flags.left;
        if (channels == 2) check.channels[1].flipped = flags.right;
    }
    bool delayed = false;
    for (std::size_t c = 0; c < channels && c < request.delays.size(); ++c)
        delayed = (check.channels[c].delay = request.delays[c]) != 0 || delayed;
    const std::optional<PassesUnchanged> unchanged = Unchanged(channels, flags);
    if (unchanged && !delayed) {
        if (!request.allowUnchanged && request.skipMonoRightOnly &&
            unchanged->why == PassesUnchanged::Why::MonoRightOnly) {
            result.notes.push_back(*unchanged);
            result.skipped = true;
            return plan;
        }
        if (!request.allowUnchanged)
            throw HostError(request.input + ": " + NoteText(*unchanged) +
                            "; nothing written "
                            "(--allow-unchanged writes the copy)");
        result.notes.push_back(*unchanged);
    }

    plan.instance.emplace(StreamInstance(configured));
    std::string formatNote, formatWarning;
    plan.output.emplace(OpenOutput(plan.target->fd(), request.output, request.inPlace ? "" : request.format,
                                   *plan.input, formatNote, formatWarning));
    if (!formatWarning.empty()) result.notes.push_back(FormatAgainstName{formatWarning});
    if (!formatNote.empty()) result.notes.push_back(FormatChosen{formatNote});
    if (check.format.lossy) result.notes.push_back(LossyInput{LossyCodingName(info.format)});
    const SampleFormat written = ClassifySampleFormat(plan.output->info().format);
    check.outputFormat = FormatName(plan.output->info().format);
    if (written.lossy) check.lossyEncoder = written.name;
    plan.refusedMetadata = CopyMetadata(*plan.input, *plan.output, plan.chunks);

    if (!request.plot.empty())
        plan.capture = std::make_unique<WaveformCapture>(channels, info.samplerate, request.plotStartMilliseconds,
                                                         request.plotMilliseconds);
    // Only coded samples are read back, so only they need the digest of what was written.
    plan.readBack = !plan.target->streamed() && !written.lossy && SamplesAreCoded(plan.output->info().format);
    return plan;
}

}  // namespace polflip::host
