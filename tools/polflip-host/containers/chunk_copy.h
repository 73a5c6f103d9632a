// Chunks of RIFF (WAV, RF64) and AIFF files that libsndfile reads into no metadata of its own,
// carried as bytes into an output of the same family: the whole text chunk (LIST INFO, so that
// fields such as ITCH and the writer's ISFT stay as they were), cue labels (LIST adtl), ID3
// tags, iXML, axml and XMP. libsndfile rewrites the chunks it understands (fmt, cue, smpl, ...)
// from its own metadata; what is neither is named, so the report can say it was not kept.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace polflip::host {

struct ChunkCopy {
    bool textCopied = false;            // the text chunk went over whole: do not set its strings again
    std::vector<std::string> dropped;   // chunks neither libsndfile nor the copy carries, e.g. "the 'levl' chunk"
};

// Whether `file` (open for reading) has chunks that CopyChunks and ChunkKinds look at: a RIFF or
// AIFF file that can be read again. Reading a chunk's data from a pipe would consume the audio
// after the header (libsndfile reads forward to the chunk), so such a file's chunks are left
// unread, and CopyChunks and ChunkKinds do nothing for it.
bool ChunksReadable(SNDFILE* file, int format);
// A RIFF or AIFF file read from a pipe: it may have chunks that are not looked at.
bool ChunksUnread(SNDFILE* file, int format);

// Adds to `out`, before any sample is written, the chunks of `in` that the output's container
// holds as they are. Nothing is copied between different families (RIFF into AIFF, say).
ChunkCopy CopyChunks(SNDFILE* in, int inputFormat, SNDFILE* out, int outputFormat);

// The kinds of chunk data of a RIFF or AIFF file beyond what libsndfile reads into its own
// metadata, named as the report names them ("the 'id3' chunk", "the INFO field ITCH"), so that
// what an output holds of the input's can be compared kind by kind.
std::vector<std::string> ChunkKinds(SNDFILE* file, int format);

}  // namespace polflip::host
