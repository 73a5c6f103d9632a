#include "process/process_file.h"

#include <algorithm>
#include <thread>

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
    taps.inputName = request.input;
    taps.outputName = request.output;
    taps.quiet = request.quiet;
    taps.progress = request.progress;
    taps.share = ShareOfMachine(request.filesAtOnce);
    taps.share.pool = request.blocks;
    if (!plan.target->streamed()) taps.outputFd = plan.target->fd();
    if (plan.InputReopenable(request.input)) taps.inputFd = plan.input->bytesFd();
    result.frames = StreamThroughPlugin(*plan.instance, *plan.input, *plan.output, taps);
    plan.output->Close();
    // The input's chunks go in after the audio, now that libsndfile has finished the file.
    for (const std::string& chunk :
         AppendChunks(plan.input->ChunkBytes().get(), plan.chunks, plan.target->fd(), request.output))
        plan.refusedMetadata.push_back(chunk);
    // libsndfile carries few of FLAC's metadata blocks: the rest goes over with libFLAC.
    if (IsFlac(plan.input->info().format) && IsFlac(plan.output->info().format) && !plan.target->streamed() &&
        plan.InputReopenable(request.input)) {
        CopyFlacMetadata(request.input, plan.target->fd(), request.output);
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

    // What was written is read back from the finished file, on this file's share of the cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    CheckWritten(plan, request.output, digest, std::max(1u, cores / std::max(1u, request.filesAtOnce)), result);
    if (!result.verification.ok()) return result;  // the caller shows the lines and fails; the target stays
    CommitOutput(plan, request, result);
    return result;
}

}  // namespace polflip::host
