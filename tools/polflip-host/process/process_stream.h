// The stream step of `process`: every frame of the input through the plug-in and into the
// output, each output sample compared with the exact result expected of its input sample
// before it is written. Plain samples between files of their own go as a copy of the data
// region, each thread reading, flipping, checking and writing chunks of its own; the rest is
// read ahead and written behind on threads of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/sound_file.h"
#include "frames/block_pool.h"
#include "cli/progress_bar.h"
#include "plot/waveform_plot.h"
#include "plugin/plugin_library.h"
#include "process/verification.h"

namespace polflip::host {

// The part of the machine that one stream takes: threads for its per-sample work (its own
// included) and the bytes of each block it reads ahead and writes behind (four in line a side),
// or of each chunk of a region's copy (one a thread).
struct StreamShare {
    unsigned threads = 1;
    std::size_t blockBytes = std::size_t{1} << 20;
    unsigned encoders = 1;      // threads encoding a FLAC output
    bool behind = true;         // reads ahead and writes behind on threads of their own
    BlockPool* pool = nullptr;  // the blocks' memory, shared by a batch's streams, when not null
};

// The share of each of `filesAtOnce` streams running side by side: the cores divided between them,
// up to four threads each (past a few a stream waits on its reads and writes), and 1 MiB blocks
// (large reads and writes cost the kernel far less per byte) unless there are more streams than
// cores, whose blocks shrink to 64 KiB so that memory stays near 10 MiB a core. A FLAC output's
// encoders take up to eight of the stream's cores: encoding is most of its work. Reading ahead
// and writing behind take threads of their own while the files leave a core for each; beyond
// that the cores are busy with the files, and a stream reads and writes on its own thread.
StreamShare ShareOfMachine(unsigned filesAtOnce);

// What the stream is told besides its two files, and what it fills in as it goes.
struct StreamTaps {
    Verification* check = nullptr;       // channels set up (flipped or not); counts added
    WaveformCapture* capture = nullptr;  // the plot's stretch, when a plot is asked for
    SampleDigest* written = nullptr;     // digest of the samples written, when they are read back
    std::string inputName;               // for messages and the progress line
    std::string outputName;
    bool quiet = false;                // no progress line
    ProgressSink* progress = nullptr;  // also told the frames done, when not null
    StreamShare share;                 // threads and block size
    int outputFd = -1;                 // the output's own descriptor, when it is a file of its own
    int inputFd = -1;                  // a descriptor of the input, when it is a named regular file
};

// Streams `input` through `instance` (a stream instance of its own) into `output`, in the
// sample type of the input's format; returns the frames streamed. Throws HostError on a
// failure of the plug-in, the input or the output, InterruptionError on Ctrl-C.
uint64_t StreamThroughPlugin(const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps);

}  // namespace polflip::host
