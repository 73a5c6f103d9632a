// process's outcome for one file as the record that the JSON report prints (batch/file_report.h).
// Its result is one of:
//   "exact"       written; every sample the exact negation or copy that the flags ask for
//   "re-encoded"  written through a lossy encoder: what went to the encoder was exact
//   "skipped"     nothing written, and that is not a failure (the note says why)
//   "failed"      nothing written; "error" says why
#pragma once

#include "batch/file_report.h"
#include "process/process_file.h"

namespace polflip::host {

// The record of a file that ProcessFile returned: notes in words (warnings start with
// "warning: "), and under details the output, whether it was written, its format, what the
// written file's check found and each channel's counts.
FileReport ProcessRecord(const ProcessRequest& request, const ProcessResult& result);

// The record of a file that failed with `message`, going to `output`.
FileReport ProcessFailedRecord(const std::string& input, const std::string& output, const std::string& message);

// The record of a file that an interrupted batch never started, going to `output`.
FileReport ProcessNotStartedRecord(const std::string& input, const std::string& output);

// The record of a file that nothing was done to, with the note that says why.
FileReport ProcessSkippedRecord(const std::string& input, const std::string& output, const std::string& note);

}  // namespace polflip::host
