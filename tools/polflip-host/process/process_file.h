// One audio file through the plug-in, in four steps: plan (open both ends; everything that can
// be refused is refused before the audio is read), stream (through ProcessStream, every sample
// compared with its exact expected result), check (the written file looked at again) and commit
// (the output put where it belongs).
#pragma once

#include <string>
#include <vector>

#include "files/output_file.h"
#include "frames/block_pool.h"
#include "plugin/plugin_library.h"
#include "cli/progress_bar.h"
#include "process/process_note.h"
#include "process/verification.h"

namespace polflip::host {

struct ProcessRequest {
    std::string input;
    std::string output;
    bool inPlace = false;                  // output may be the input itself
    bool keepLinks = false;                // a replaced file with other names gets the output in its own inode
    Overwrite overwrite = Overwrite::Ask;  // what happens to an existing OUT
    std::string format;                    // container name overriding OUT's extension, or empty
    bool allowUnchanged = false;           // else a request that changes no sample fails
    // A mono file under --right alone is skipped (nothing written, not a failure) in place of
    // failing: in a batch of mono and stereo files, --right means the right channel where there is one.
    bool skipMonoRightOnly = false;
    bool allowTruncated = false;   // else an input cut short before its declared samples fails
    bool autoFlip = false;         // the input is read once to choose the flags before it is streamed
    bool align = false;            // with autoFlip: the lag found is applied too, by whole frames
    std::vector<uint64_t> delays;  // frames each channel is delayed by (zeros move in); empty: none
    bool quiet = false;            // no progress bar
    std::string plot;              // SVG of a stretch of each channel, when not empty
    double plotMilliseconds = 10.0;
    double plotStartMilliseconds = -1;  // negative: from the first frame that is not silent
    ProgressSink* progress = nullptr;   // also told the frames done, when not null
    unsigned filesAtOnce = 1;           // files streamed side by side (a batch's jobs), sharing the machine
    BlockPool* blocks = nullptr;        // memory for the stream's blocks, shared by a batch's files, when not null
    bool finishAfterCommit = false;     // the run ends with this file: from its commit on, signals are only noted
};

struct ProcessResult {
    std::string inputDescription;
    uint64_t frames = 0;
    std::vector<Note> notes;  // why a file passed unchanged, lossy formats, fallbacks, data not kept
    Verification verification;
    bool written = false;           // false when the verification failed: then nothing was written
    bool skipped = false;           // skipMonoRightOnly took the file: no sample read, nothing written
    bool toStandardOutput = false;  // the audio went to stdout: reports go to stderr
};

// Throws HostError (naming the file and the cause) on any failure; the output then is as it was.
ProcessResult ProcessFile(const Instance& instance, const ProcessRequest& request);

}  // namespace polflip::host
