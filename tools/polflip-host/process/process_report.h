// What `process` prints about one file: its description, the notes, the verification lines and
// where the output went; warnings go to stderr even under --quiet.
#pragma once

#include "process/process_file.h"

namespace polflip::host {

// Prints what ProcessFile found; returns the exit code it means.
int Report(const ProcessRequest& request, const ProcessResult& result);

}  // namespace polflip::host
