// `process` with several inputs: every file through its own copy of the configured instance,
// written into --output-dir under its own name (or replacing itself with --in-place).
#pragma once

#include <string>
#include <vector>

#include "plugin/plugin_library.h"
#include "process/process_file.h"

namespace polflip::host {

// The files a process command line names, and how many of them run at once.
struct ProcessInputs {
    std::vector<std::string> files;  // IN OUT; with --in-place or --output-dir, the inputs
    std::string outputDir;           // outputs here under their inputs' names, when not empty
    bool recursive = false;          // folders given as inputs: their subfolders too
    unsigned jobs = 0;               // files at once; 0: the machine's cores
};

// Whether the command line asks for a batch: --output-dir, -r, or --in-place with several
// inputs or a folder.
bool IsProcessBatch(const ProcessInputs& inputs, const ProcessRequest& each);

// Each file gets `each` with its own input and output; `json`: a JSON object per file on
// stdout in place of the notes and the table.
int RunProcessBatch(const Instance& configured, const ProcessInputs& inputs, const ProcessRequest& each, bool json);

}  // namespace polflip::host
