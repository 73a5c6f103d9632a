/*
 * Runs a list of files on worker threads that draw their work from one shared atomic counter, so
 * each index goes to one worker. A worker keeps one board slot for its whole life and writes only
 * the row of the index it drew, which is why the rows need no lock. Exceptions from a job end in
 * its row and on the board, and the worker goes on to the next file. The rows are read as a whole
 * only after the joins, for the unstarted files, the table and the exit code.
 */
#include "batch/batch_runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

class SlotProgress : public ProgressSink {
public:
    SlotProgress(ProgressBoard& board, std::size_t slot) : board_(board), slot_(slot) {}
    void Update(uint64_t done, uint64_t total) override { board_.Update(slot_, done, total); }

private:
    ProgressBoard& board_;
    std::size_t slot_;
};

}  // namespace

// The library may report 0 cores, hence the floor of 1. With 8 cores, jobs 0 and 3 files give 3;
// with no files the result is still 1.
unsigned BatchJobs(unsigned jobs, std::size_t files) {
    if (!jobs) jobs = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::min<std::size_t>(jobs, std::max<std::size_t>(files, 1)));
}

int RunBatch(const std::vector<BatchFile>& files, const BatchSettings& settings, const BatchJob& job) {
    if (files.empty()) throw HostError("no audio files found in the folders given");
    const unsigned jobs = BatchJobs(settings.jobs, files.size());
    uint64_t totalBytes = 0;
    for (const BatchFile& file : files) totalBytes += file.bytes;
    ProgressBoard board(jobs, files.size(), totalBytes, !settings.quiet && isatty(STDERR_FILENO), settings.quiet);
    std::vector<BatchRow> rows(files.size());
    // Named before any work, so that a file that is never started still has its name in the table.
    for (std::size_t i = 0; i < files.size(); ++i) rows[i].file = files[i].input;

    std::atomic<std::size_t> next{0};
    auto worker = [&](std::size_t slot) {
        while (!Interrupted()) {
            // The counter may pass the end, by one for each worker that finds nothing left.
            const std::size_t i = next++;
            if (i >= files.size()) return;
            BatchRow& row = rows[i];
            row.ran = true;
            board.Start(slot, files[i].input, files[i].bytes);
            SlotProgress progress(board, slot);
            const auto start = std::chrono::steady_clock::now();
            std::string error;
            try {
                job(i, files[i], progress, board, row);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "unknown failure";
            }
            row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!error.empty()) {
                row.ok = false;
                // The message names the file, which its row already does.
                const std::string prefix = files[i].input + ": ";
                // Searching backwards from position 0 can match only at the start: "a.wav: cannot
                // open" for a.wav becomes "failed: cannot open".
                row.verdict = "failed: " + (error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
                board.Print(stderr, "polflip-host: " + error);
            }
            board.Finish(slot);
        }
    };
    std::vector<std::thread> threads;
    // Slot 0 is the calling thread itself, so one job starts no thread.
    for (std::size_t slot = 1; slot < jobs; ++slot) threads.emplace_back(worker, slot);
    worker(0);
    for (std::thread& thread : threads) thread.join();
    if (settings.notStarted)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!rows[i].ran) settings.notStarted(i, board);
    // The board must be off the terminal before the table goes to stdout.
    board.Wipe();

    if (!settings.quiet && settings.table) std::fputs(SummaryTable(rows, settings.flippedColumn).c_str(), stdout);
    std::fflush(stdout);
    const bool allOk = std::all_of(rows.begin(), rows.end(), [](const BatchRow& row) { return row.ok; });
    // An interruption decides the exit code even when every row is ok or some have failed.
    if (Interrupted()) return InterruptedExitCode();
    return allOk ? kExitOk : kExitFailure;
}

}  // namespace polflip::host
