/*
 * Runs detect over a list of files and folders and sums the run up in one exit code. The inputs
 * are first expanded into one list without repeats, and a job for each entry then analyses the
 * file, hands its report to the ordered printer under the file's index and fills its table row.
 * The jobs share the worst exit code so far and the findings kept for the drawing, both written
 * under one mutex. The drawing is made after the batch returns, from the files that succeeded.
 */
#include "detect/detect_batch.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "batch/batch_runner.h"
#include "detect/correlation_plot.h"
#include "detect/detect_command.h"
#include "detect/detect_record.h"
#include "batch/file_report.h"
#include "batch/ordered_reports.h"
#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

// Each input's files, a file met twice (named twice, or also in a folder given) analysed once,
// and the reference not taken as a take of itself.
std::vector<BatchFile> Inputs(const Options& options) {
    namespace fs = std::filesystem;
    std::set<std::string> seen;
    // The reference goes into the set first, so a folder that also holds it yields only the other
    // files.
    if (!options.reference.empty()) seen.insert(fs::weakly_canonical(options.reference).string());
    std::vector<BatchFile> files;
    for (const std::string& input : options.files) {
        InputListRequest list;
        list.inputs = {input};
        list.recursive = options.recursive;
        for (BatchFile& file : ListInputs(list))
            if (seen.insert(fs::weakly_canonical(file.input).string()).second) files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

bool IsDetectBatch(const Options& options) {
    return options.files.size() > 1 || options.recursive || (options.files.size() == 1 && IsFolder(options.files[0]));
}

int RunDetectBatch(const Options& options) {
    const std::vector<BatchFile> files = Inputs(options);
    std::vector<std::string> names;
    for (const BatchFile& file : files) names.push_back(file.input);
    // Done ahead of the batch, so a refused plot path ends the run before a long analysis rather
    // than after it.
    const std::unique_ptr<SideOutput> plot = PlotPlace(options, names);

    std::mutex mutex;
    int worst = kExitOk;
    // Sized zero without --plot, and the job reads that emptiness as the sign to keep no findings.
    std::vector<std::optional<Detection>> plotted(options.plot.empty() ? 0 : files.size());
    OrderedReports reports(files.size(), options.json && options.quiet);
    const BatchJob job = [&](std::size_t index, const BatchFile& file, ProgressSink& progress, ProgressBoard& board,
                             BatchRow& row) {
        std::optional<Detection> detection;
        try {
            detection = DetectFile(options, file.input, &progress);
        } catch (const std::exception& error) {
            // Said on stderr by the runner; in a JSON report, a record of the failure too.
            reports.Done(index, options.json ? JsonLine(FailedReport(file.input, error.what())) : std::string(), board);
            throw;
        } catch (...) {
            reports.Done(index, options.json ? JsonLine(FailedReport(file.input, "unknown failure")) : std::string(), board);
            throw;
        }
        reports.Done(index, options.json ? JsonLine(DetectRecord(*detection)) : options.quiet ? std::string() : DetectReport(*detection),
                     board);
        row.verdict = DetectVerdicts(*detection);
        row.ok = true;
        std::lock_guard<std::mutex> lock(mutex);
        worst = WorseDetectExitCode(worst, DetectExitCode(*detection));
        // Comes last because the move empties the detection that the report, the verdicts and the
        // exit code above still read.
        if (!plotted.empty()) plotted[index] = std::move(detection);
    };
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    settings.flippedColumn = false;
    settings.table = !options.json;
    const int code = RunBatch(files, settings, job);
    if (code == InterruptedExitCode()) return code;  // no plot of an interrupted run

    std::vector<Detection> drawn;
    for (std::optional<Detection>& detection : plotted)
        if (detection) drawn.push_back(std::move(*detection));
    // Empty without --plot, when `plot` is null, and also when no file could be analysed, so the
    // pointer is used only where a place was asked for.
    if (!drawn.empty()) {
        plot->Write(CorrelationPlotSvg(drawn));
        if (!options.quiet) std::fprintf(options.json ? stderr : stdout, "plot %s\n", options.plot.c_str());
    }
    // A failure in the batch outweighs the verdicts: one inverted file beside one unreadable file
    // gives kExitFailure, not 3.
    return code == kExitOk ? worst : kExitFailure;
}

}  // namespace polflip::host
