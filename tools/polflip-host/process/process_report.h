// What `process` prints about one file: its description, the notes, the verification lines and
// where the output went; warnings go to stderr even under --quiet.
#pragma once

#include "batch/file_report.h"
#include "process/process_file.h"

namespace polflip::host {

// Prints what ProcessFile found; returns the exit code it means.
int Report(const ProcessRequest& request, const ProcessResult& result);

// --json: prints `record` (the file's, see process_record.h) as one line of JSON on stdout and
// nothing else there; warnings and the failure go to stderr as Report gives them. Returns the
// exit code it means.
int ReportAsJson(const ProcessRequest& request, const ProcessResult& result, const FileReport& record);

}  // namespace polflip::host
