// Many files at once: a job per file, run on a pool of threads, with the progress board on
// stderr and a summary table on stdout at the end. A failing file is reported and the others
// go on; Ctrl-C lets the running jobs stop at their next block (their targets stay as they
// were) and starts no more.
#pragma once

#include <functional>
#include <vector>

#include "batch/input_list.h"
#include "cli/progress_bar.h"
#include "batch/progress_board.h"
#include "batch/summary_table.h"

namespace polflip::host {

// One file's work, `index` its place in the list. Fills the row's flipped, verdict and ok;
// reports its progress to `progress` and prints what it has to say through `board`. A
// HostError (or any exception) fails the file, and its message is printed.
using BatchJob = std::function<void(std::size_t index, const BatchFile& file, ProgressSink& progress,
                                    ProgressBoard& board, BatchRow& row)>;

struct BatchSettings {
    unsigned jobs = 0;          // files at once; 0: the machine's cores
    bool quiet = false;         // no progress board, no table, nothing for stdout: errors and warnings only
    bool flippedColumn = true;  // the table's "flipped" column (detect flips nothing)
    bool table = true;          // the summary table at the end (not with a JSON report)
    // Told, in order, of each file that Ctrl-C kept from starting, once the running ones are done.
    std::function<void(std::size_t index, ProgressBoard& board)> notStarted;
};

// The files a batch runs at once: `jobs` (0: the machine's cores), no more than there are files.
unsigned BatchJobs(unsigned jobs, std::size_t files);

// Runs every file and prints the summary table (not when quiet); returns 0 when all succeeded, else 1, or
// InterruptedExitCode() after Ctrl-C. Throws HostError when `files` is empty.
int RunBatch(const std::vector<BatchFile>& files, const BatchSettings& settings, const BatchJob& job);

}  // namespace polflip::host
