// The plan step of `process`: what is read, where it is written and how it is checked, with
// everything that can be refused refused before a byte of the audio is read.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "audio/sound_file.h"
#include "files/file_lock.h"
#include "files/output_file.h"
#include "files/side_output.h"
#include "plot/waveform_plot.h"
#include "plugin/plugin_library.h"
#include "process/process_file.h"

namespace polflip::host {

struct ProcessPlan {
    std::unique_ptr<OutputFile> target;  // where the output goes, checked
    std::unique_ptr<SideOutput> plot;    // where the plot goes, when asked for
    FileLock inputLock;                  // held shared from before the input is opened
    std::optional<SoundFile> input;
    struct stat identity {};                   // the input as opened: device, inode, size, time
    std::optional<Instance> instance;          // the stream's own copy of the configured instance
    std::optional<SoundFile> output;           // open on target, metadata set
    std::vector<std::string> refusedMetadata;  // kinds that cannot be kept in the output
    ChunkCopy chunks;                          // written after the audio, once libsndfile has finished
    bool readBack = false;                     // coded samples: the written file is read back
    std::unique_ptr<WaveformCapture> capture;  // when a plot is asked for

    // Whether the input, named `name`, may be opened again by that name to read what libsndfile
    // does not (FLAC blocks): only a regular file; a pipe's bytes are gone, and opening it again
    // would wait for a writer that never comes.
    bool InputReopenable(const std::string& name) const { return name != "-" && S_ISREG(identity.st_mode); }
};

// Everything that can be refused without reading a byte of IN: OUT or the plot on a file of
// the run, standard output on IN, an interrupted copy-back into IN or OUT, --auto on standard
// input, and OUT's and the plot's places (tried, and left as they were). Throws HostError.
void RefuseBeforeReading(const ProcessRequest& request);

// Checks and opens both ends and decides the checks; fills in what `result` knows before
// streaming (the input's description, the channels' checks, notes). Throws HostError naming the
// file and the cause; nothing is written then.
ProcessPlan PlanProcess(const Instance& configured, const ProcessRequest& request, ProcessResult& result);

}  // namespace polflip::host
