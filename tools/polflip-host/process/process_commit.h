// The commit step of `process`: the one place that puts a checked output where it belongs, and
// the plot beside it.
#pragma once

#include "process/process_plan.h"

namespace polflip::host {

// Puts the output in place (and writes the plot, when asked for); sets result.written. Throws
// HostError naming the file and the cause when it cannot, and what then holds the output.
void CommitOutput(ProcessPlan& plan, const ProcessRequest& request, ProcessResult& result);

}  // namespace polflip::host
