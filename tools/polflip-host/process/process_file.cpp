#include "process/process_file.h"

#include <sys/stat.h>

#include <memory>

#include "audio/sample_format.h"
#include "containers/chunk_copy.h"
#include "containers/flac_metadata.h"
#include "cli/host_error.h"
#include "cli/interruption.h"
#include "process/process_check.h"
#include "process/process_commit.h"
#include "process/process_plan.h"
#include "process/process_stream.h"

namespace polflip::host {

ProcessResult ProcessFile(const Instance& configured, const ProcessRequest& request) {
    ProcessResult result;
    ProcessPlan plan = PlanProcess(configured, request, result);
    if (result.skipped) return result;  // the target's temporary file goes with the plan

    SampleDigest digest;
    StreamTaps taps;
    taps.check = &result.verification;
    taps.capture = plan.capture.get();
    taps.written = plan.readBack ? &digest : nullptr;
    // A FLAC output is read back while it is written, on a thread of its own.
    std::unique_ptr<ReadBackAsWritten> following;
    if (plan.readBack && ReadBackAsWritten::Possible(plan.output->info()))
        following = std::make_unique<ReadBackAsWritten>(plan.target->writtenPath());
    taps.following = following.get();
    taps.inputName = request.input;
    taps.outputName = request.output;
    taps.quiet = request.quiet;
    taps.progress = request.progress;
    taps.share = ShareOfMachine(request.filesAtOnce);
    taps.share.pool = request.blocks;
    if (!plan.target->streamed()) taps.outputFd = plan.target->fd();
    result.frames = StreamThroughPlugin(*plan.instance, *plan.input, *plan.output, taps);
    plan.output->Close();
    // The input's chunks go in after the audio, now that libsndfile has finished the file.
    for (const std::string& chunk :
         AppendChunks(plan.input->ChunkBytes().get(), plan.chunks, plan.target->fd(), request.output))
        plan.refusedMetadata.push_back(chunk);
    if (following) following->Finish(request.output);
    // libsndfile carries few of FLAC's metadata blocks: the rest goes over with libFLAC.
    if (IsFlac(plan.input->info().format) && IsFlac(plan.output->info().format) && !plan.target->streamed() &&
        plan.InputReopenable(request.input)) {
        struct stat before {
        }, after{};
        const bool known = fstat(plan.target->fd(), &before) == 0;
        CopyFlacMetadata(request.input, plan.target->fd(), request.output);
        // libFLAC writes the blocks before the audio in place when they fit the room there, and
        // the whole file anew, longer, when they do not: then it is read back whole, as it is now.
        if (!known || fstat(plan.target->fd(), &after) != 0 || after.st_size != before.st_size) following.reset();
    }
    // A read blocked on a slow input resumes after Ctrl-C and may end the stream early.
    if (Interrupted()) throw InterruptionError(request.input + ": interrupted; " + request.output + " left as it was");
    // A pipe's length is known only now: cut short, it is refused as a named file is.
    if (const std::string cut = plan.input->CutShortAtEnd(); !cut.empty()) {
        if (!request.allowTruncated)
            throw HostError(request.input + ": " + cut + "; --allow-truncated flips what is there; " + request.output +
                            " left as it was");
        result.notes.push_back(InputCutShort{cut});
    }
    // The frames read against the frames the input's own header declares: a reading that lost
    // or invented frames is not the file's, however exact its flip.
    if (const std::string misread = plan.input->FramesDisagreement(result.frames); !misread.empty())
        throw HostError(request.input + ": " + misread + "; " + request.output + " left as it was");

    CheckWritten(plan, request.output, digest, following.get(), result);
    if (!result.verification.ok()) return result;  // the caller shows the lines and fails; the target stays
    CommitOutput(plan, request, result);
    return result;
}

}  // namespace polflip::host
