#include "detect/detect_batch.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "batch/batch_runner.h"
#include "detect/correlation_plot.h"
#include "detect/detect_command.h"
#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

// Reports leave in the order of the files, each as soon as those before it are out, so that
// the output does not depend on -j or on which file finishes first.
class OrderedReports {
public:
    explicit OrderedReports(std::size_t files) : reports_(files) {}

    // `report` empty: the file failed, and said so on stderr.
    void Done(std::size_t index, std::string report, ProgressBoard& board) {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_[index] = std::move(report);
        for (; next_ < reports_.size() && reports_[next_]; ++next_) {
            std::string& text = *reports_[next_];
            if (text.empty()) continue;
            text.pop_back();  // Print adds the last newline
            board.Print(stdout, text);
            text.clear();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<std::string>> reports_;
    std::size_t next_ = 0;
};

// Each input's files, a file met twice (named twice, or also in a folder given) analysed once,
// and the reference not taken as a take of itself.
std::vector<BatchFile> Inputs(const Options& options) {
    namespace fs = std::filesystem;
    std::set<std::string> seen;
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

    std::mutex mutex;
    int worst = kExitOk;
    std::vector<std::optional<Detection>> plotted(options.plot.empty() ? 0 : files.size());
    OrderedReports reports(files.size());
    const BatchJob job = [&](std::size_t index, const BatchFile& file, ProgressSink& progress, ProgressBoard& board,
                             BatchRow& row) {
        std::optional<Detection> detection;
        try {
            detection = DetectFile(options, file.input, &progress);
        } catch (...) {
            reports.Done(index, std::string(), board);
            throw;
        }
        reports.Done(index, DetectReport(*detection), board);
        row.verdict = DetectVerdicts(*detection);
        row.ok = true;
        std::lock_guard<std::mutex> lock(mutex);
        worst = WorseDetectExitCode(worst, DetectExitCode(*detection));
        if (!plotted.empty()) plotted[index] = std::move(detection);
    };
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    settings.flippedColumn = false;
    const int code = RunBatch(files, settings, job);
    if (code == InterruptedExitCode()) return code;  // no plot of an interrupted run

    std::vector<Detection> drawn;
    for (std::optional<Detection>& detection : plotted)
        if (detection) drawn.push_back(std::move(*detection));
    if (!drawn.empty()) {
        WriteCorrelationPlot(options.plot, drawn);
        if (!options.quiet) std::printf("plot %s\n", options.plot.c_str());
    }
    return code == kExitOk ? worst : kExitFailure;
}

}  // namespace polflip::host
