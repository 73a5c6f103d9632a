/*
 * Runs the analysis of many files through the batch runner and gathers the reports, the exit code
 * and, if asked for, one plot of them all. The inputs are listed first and the plot's place
 * checked against them. Each job then analyses one file, hands its report in under the file's
 * index and records its verdict in shared state behind a mutex. Once the runner returns, the kept
 * detections are drawn and the exit codes combined.
 */
#include "detect/detect_batch.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "batch/batch_runner.h"
#include "detect/correlation_plot.h"
#include "detect/detect_command.h"
#include "detect/detect_record.h"
#include "batch/file_report.h"
#include "batch/ordered_reports.h"
#include "cli/host_error.h"
#include "cli/interruption.h"
#include "files/same_file.h"

namespace polflip::host {

namespace {

// Each input's files, a file met under several names (named twice, a link, or also in a folder
// given) analysed once with a note, as process takes it, and the reference not taken as a take
// of itself.
std::vector<BatchFile> Inputs(const DetectRequest& request) {
    InputListRequest list;
    list.inputs = request.files;
    list.recursive = request.recursive;
    std::vector<SameFileSkipped> skipped;
    std::vector<BatchFile> files = ListInputs(list, &skipped);
    // With JSON, notes go to stderr so that stdout carries the records alone.
    if (!request.quiet)
        for (const SameFileSkipped& name : skipped)
            std::fprintf(request.json ? stderr : stdout, "note: %s is the same file as %s; taken once\n",
                         name.name.c_str(), name.sameAs.c_str());
    const std::string& reference = request.detection.reference;
    if (!reference.empty())
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const BatchFile& file) { return SameFile(file.input, reference); }),
                    files.end());
    return files;
}

}  // namespace

bool IsDetectBatch(const DetectRequest& request) {
    return request.files.size() > 1 || request.recursive || (request.files.size() == 1 && IsFolder(request.files[0]));
}

int RunDetectBatch(const DetectRequest& request) {
    const std::vector<BatchFile> files = Inputs(request);
    std::vector<std::string> names;
    for (const BatchFile& file : files) names.push_back(file.input);
    const std::unique_ptr<SideOutput> plot = PlotPlace(request, names);

    // Guards `worst` and `plotted`, which the jobs share.
    std::mutex mutex;
    int worst = kExitOk;
    // One slot per input, filled by index, so the panels follow the input order however the jobs
    // finish. Without a plot there are no slots, and detections are not kept.
    std::vector<std::optional<Detection>> plotted(request.plot.empty() ? 0 : files.size());
    OrderedReports reports(files.size(), request.json && request.quiet);
    const BatchJob job = [&](std::size_t index, const BatchFile& file, ProgressSink& progress, ProgressBoard& board,
                             BatchRow& row) {
        std::optional<Detection> detection;
        try {
            detection = DetectFile(request.detection, file.input, &progress);
        } catch (const std::exception& error) {
            // Said on stderr by the runner; in a JSON report, a record of the failure too.
            reports.Done(index, request.json ? JsonLine(FailedReport(file.input, error.what())) : std::string(), board);
            throw;
        } catch (...) {
            reports.Done(index, request.json ? JsonLine(FailedReport(file.input, "unknown failure")) : std::string(),
                         board);
            throw;
        }
        // JSON comes before quiet: with both set the record is still handed in. A quiet text run
        // hands in an empty string, so the index is reported in that case too.
        reports.Done(index,
                     request.json    ? JsonLine(DetectRecord(*detection))
                     : request.quiet ? std::string()
                                     : DetectReport(*detection),
                     board);
        row.verdict = DetectVerdicts(*detection);
        row.ok = true;
        std::lock_guard<std::mutex> lock(mutex);
        worst = WorseDetectExitCode(worst, DetectExitCode(*detection));
        // The move comes last, because the report, the verdict and the exit code above still read
        // the detection.
        if (!plotted.empty()) plotted[index] = std::move(detection);
    };
    BatchSettings settings;
    settings.jobs = request.jobs;
    settings.quiet = request.quiet;
    settings.flippedColumn = false;
    settings.table = !request.json;
    // Inputs the run never got to have a record as well, so a JSON reader finds one for them.
    if (request.json)
        settings.notStarted = [&](std::size_t index, ProgressBoard& board) {
            reports.Done(index, JsonLine(NotStartedReport(files[index].input)), board);
        };
    const int code = RunBatch(files, settings, job);
    if (code == InterruptedExitCode()) return code;  // no plot of an interrupted run

    std::vector<Detection> drawn;
    for (std::optional<Detection>& detection : plotted)
        if (detection) drawn.push_back(std::move(*detection));
    // `plot` is null when no plot was asked for, but then `plotted` has no slots and `drawn` is
    // empty, so the pointer is not touched. Files that failed leave their slot empty and get no
    // panel.
    if (!drawn.empty()) {
        plot->Write(CorrelationPlotSvg(drawn));
        if (!request.quiet) std::fprintf(request.json ? stderr : stdout, "plot %s\n", request.plot.c_str());
    }
    // A failure reported by the runner outranks any verdict: one unreadable file among inverted
    // ones gives kExitFailure.
    return code == kExitOk ? worst : kExitFailure;
}

}  // namespace polflip::host
