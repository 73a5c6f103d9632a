// The commit step of `process`: the one place that puts a checked output where it belongs, and
// the plot beside it. The input must still be the file that was read; a replaced file with
// other names is replaced by rename (its other names keep the old file, and the report says
// so) or, with --keep-links, written back into its own inode through a journal.
#pragma once

#include <string>
#include <vector>

#include "process/process_plan.h"

namespace polflip::host {

// Puts the output in place (and writes the plot, when asked for); sets result.written and adds
// the note on names that keep the old file. Throws HostError naming the file and the cause when
// it cannot, and what then holds the output.
void CommitOutput(ProcessPlan& plan, const ProcessRequest& request, ProcessResult& result);

// process --resume: finishes each interrupted copy-back into `files`; prints a line for each
// (unless quiet) and returns the exit code.
int ResumeCopyBacks(const std::vector<std::string>& files, bool quiet);

}  // namespace polflip::host
