// `detect` on several files or folders: each file analysed on its own thread through the batch
// runner, its report printed whole and in the order the files were given, then the table.
#pragma once

#include "detect/detect_command.h"

namespace polflip::host {

// Whether the command line asks for a batch: several inputs, a folder, or -r.
bool IsDetectBatch(const DetectRequest& request);

// The worst of the files' exit codes, as detect with one file gives them (a failure worst).
int RunDetectBatch(const DetectRequest& request);

}  // namespace polflip::host
