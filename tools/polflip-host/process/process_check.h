// The check step of `process`: what landed in the written file, looked at again (read back,
// its header compared, or measured when lossy), and the metadata it kept.
#pragma once

#include "process/process_plan.h"
#include "process/read_back.h"
#include "process/verification.h"

namespace polflip::host {

// After the stream, with the output closed: sets result.verification.written (and the header
// problem), adds the notes on length, bitrate and metadata not kept. `digest` is of the samples
// written, when plan.readBack; a FLAC file is read back on up to `readers` threads. Throws
// HostError when the written file cannot be opened or read.
void CheckWritten(const ProcessPlan& plan, const std::string& outputName, const SampleDigest& digest, unsigned readers,
                  ProcessResult& result);

}  // namespace polflip::host
