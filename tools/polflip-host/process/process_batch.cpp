#include "process/process_batch.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "batch/batch_runner.h"
#include "audio/output_format.h"
#include "batch/ordered_reports.h"
#include "cli/host_error.h"
#include "files/output_file.h"
#include "files/same_file.h"
#include "platform/posix/atomic_file.h"
#include "process/process_file.h"
#include "process/process_record.h"

namespace polflip::host {

namespace {

std::string Flipped(const Verification& check) {
    std::string text;
    for (std::size_t c = 0; c < check.channels.size(); ++c) {
        if (!check.channels[c].flipped) continue;
        text += (text.empty() ? "" : ", ") + ChannelName(c, check.channels.size());
    }
    return text.empty() ? "nothing" : text;
}

std::string Verdict(const ProcessResult& result) {
    const Verification& check = result.verification;
    if (result.skipped) return "skipped: mono, --right does not apply";
    if (!result.written) {
        if (check.written == WrittenFile::Differs) return "NOT read back as written: nothing written";
        if (check.written == WrittenFile::HeaderDiffers) return "header NOT as written: nothing written";
        return "NOT exact: nothing written";
    }
    // A lossy output keeps no sample exactly: only what went to its encoder was.
    if (!check.lossyEncoder.empty()) return "re-encoded as " + check.lossyEncoder + ", not exact";
    uint64_t raised = 0;
    for (const ChannelCheck& c : check.channels) raised += c.raised;
    std::string text = "exact";
    if (raised) text += ", " + std::to_string(raised) + " most negative made largest";
    return text;
}

// One file of the batch: processed, its notes printed (or, with --json, its record handed to
// `json`), its row filled. Throws on a failure, as the runner expects.
template <typename JsonOut>
void ProcessOne(const Instance& configured, const ProcessRequest& base, const BatchFile& file, ProgressSink& progress,
                ProgressBoard& board, BatchRow& row, const JsonOut* json) {
    if (!base.inPlace) {
        std::error_code error;
        std::filesystem::create_directories(platform::DirectoryOf(file.output), error);
        if (error)
            throw HostError(
                SystemMessage(platform::DirectoryOf(file.output), "cannot create the folder", error.value()));
    }
    ProcessRequest request = base;
    request.input = file.input;
    request.output = file.output;
    request.quiet = true;
    request.progress = &progress;
    request.skipMonoRightOnly = true;
    const ProcessResult result = ProcessFile(configured, request);
    for (const Note& note : result.notes) {
        if (IsWarning(note) && !base.quiet)
            board.Print(stderr, "polflip-host: " + file.output + ": warning: " + NoteText(note));
        else if (!json)
            board.Print(stdout, file.input + ": note: " + NoteText(note) + (result.skipped ? "; skipped" : ""));
    }
    if (json) (*json)(ProcessRecord(request, result));
    row.flipped = Flipped(result.verification);
    row.verdict = Verdict(result);
    row.ok = result.written || result.skipped;
    if (!row.ok)
        board.Print(stderr,
                    "polflip-host: " + file.output + ": " + result.verification.FailureText() + "; nothing written");
}

}  // namespace

bool IsProcessBatch(const ProcessInputs& inputs, const ProcessRequest& each) {
    if (!inputs.outputDir.empty() || inputs.recursive) return true;
    // --auto takes one input, which its check has made sure of.
    return each.inPlace && !each.autoFlip && (inputs.files.size() != 1 || IsFolder(inputs.files[0]));
}

int RunProcessBatch(const Instance& configured, const ProcessInputs& inputs, const ProcessRequest& each, bool json) {
    InputListRequest list;
    list.inputs = inputs.files;
    list.outputDir = inputs.outputDir;
    list.recursive = inputs.recursive;
    // Each file once: flipped under each of its names, a file would be flipped twice.
    std::vector<SameFileSkipped> skipped;
    std::vector<BatchFile> files = ListInputs(list, &skipped);
    // --format: each output in the folder under its input's name with that format's extension.
    if (!each.format.empty() && !inputs.outputDir.empty()) {
        for (BatchFile& file : files) file.output = NamedForFormat(file.output, each.format);
        RefuseSharedOutputs(files);
    }
    // With --json, stdout holds the JSON report alone.
    std::FILE* notes = json ? stderr : stdout;
    for (const SameFileSkipped& name : skipped)
        if (!each.quiet)
            std::fprintf(notes, "note: %s is the same file as %s; taken once\n", name.name.c_str(),
                         name.sameAs.c_str());
    std::fflush(notes);
    // Nothing printed may land on a file being read.
    for (const BatchFile& file : files) RefuseStandardOutputOnInput(file.input);

    // The files streamed at once share the machine's cores and memory.
    ProcessRequest base = each;
    base.inPlace = inputs.outputDir.empty();
    base.filesAtOnce = BatchJobs(inputs.jobs, files.size());
    // The blocks of a file that ends go to the next one.
    BlockPool blocks;
    base.blocks = &blocks;

    // Each job streams on its own copy of the configured instance, in its own thread.
    OrderedReports reports(files.size(), json && each.quiet);
    const BatchJob job = [&](std::size_t index, const BatchFile& file, ProgressSink& progress, ProgressBoard& board,
                             BatchRow& row) {
        const auto report = [&](const FileReport& record) { reports.Done(index, JsonLine(record), board); };
        try {
            ProcessOne(configured, base, file, progress, board, row, json ? &report : nullptr);
        } catch (const std::exception& error) {
            // Said on stderr by the runner; in a JSON report, a record of the failure too.
            if (json) reports.Done(index, JsonLine(ProcessFailedRecord(file.input, file.output, error.what())), board);
            throw;
        } catch (...) {
            if (json)
                reports.Done(index, JsonLine(ProcessFailedRecord(file.input, file.output, "unknown failure")), board);
            throw;
        }
    };
    BatchSettings settings;
    settings.jobs = inputs.jobs;
    settings.quiet = each.quiet;
    settings.table = !json;
    if (json)
        settings.notStarted = [&](std::size_t index, ProgressBoard& board) {
            reports.Done(index, JsonLine(ProcessNotStartedRecord(files[index].input, files[index].output)), board);
        };
    return RunBatch(files, settings, job);
}

}  // namespace polflip::host
