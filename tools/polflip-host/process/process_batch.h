// `process` with several inputs: every file through its own copy of the configured instance,
// written into --output-dir under its own name (or replacing itself with --in-place).
#pragma once

#include "cli/command_line.h"
#include "plugin/plugin_library.h"
#include "process/process_file.h"

namespace polflip::host {

// Whether the command line asks for a batch: --output-dir, -r, or --in-place with several
// inputs or a folder.
bool IsProcessBatch(const Options& options);

// Each file gets `base` with its own input and output.
int RunProcessBatch(const Instance& configured, const Options& options, const ProcessRequest& base);

}  // namespace polflip::host
