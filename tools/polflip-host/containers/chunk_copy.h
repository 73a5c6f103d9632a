// Chunks of RIFF (WAV) and AIFF files that libsndfile reads into no metadata of its own,
// carried as bytes into an output of the same family: the whole text chunk (LIST INFO, so that
// fields such as ITCH and the writer's ISFT stay as they were), cue labels (LIST adtl), ID3
// tags, iXML, axml and XMP, and AIFF's markers where libsndfile writes none. libsndfile rewrites
// the chunks it understands (fmt, cue, smpl, ...) from its own metadata; what is neither is
// named, so the report can say it was not kept.
//
// The host writes the carried chunks itself, after libsndfile has finished the file: appended
// after its last chunk, with the RIFF or FORM size made to count them. libsndfile's own chunk
// store is not used: it fails on many chunks and on large ones.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

#include "containers/container_walk.h"

namespace polflip::host {

// A chunk made for the output, e.g. WAV cue labels from another container's marker names.
struct MadeChunk {
    std::string id;
    std::vector<unsigned char> data;
};

struct ChunkCopy {
    std::vector<WalkedChunk> carried;        // the input's chunks that go over as bytes
    std::vector<WalkedChunk> unlessWritten;  // likewise, where the output has no chunk of that id
    std::vector<MadeChunk> made;
    bool textCopied = false;           // the text chunk goes over whole: do not set its strings again
    std::vector<std::string> dropped;  // chunks neither libsndfile nor the copy carries, e.g. "the 'levl' chunk"
};

// The largest chunk carried: no text, tag or XML chunk is near it, and a damaged size must not
// make the host copy gigabytes.
constexpr uint64_t kMaxCarriedChunkBytes = uint64_t{16} << 20;

// Whether chunks of `format` are ones the copy reads and writes (WAV and AIFF).
bool ChunksCarried(int format);

// Decides, before any sample is written, what becomes of each chunk of the input, whose walk
// is `input` (past its samples for a file, up to them for a pipe) and whose bytes are read from
// `bytes` (none: no chunk is looked at). Nothing is copied between
// different families (RIFF into AIFF, say), but text goes as strings and is named field by field.
ChunkCopy PlanChunks(const ContainerWalk& input, const ByteSource* bytes, int inputFormat, int outputFormat);

// WAV cue labels (a LIST adtl chunk) for the names of cue points, by their ids; none when no
// point has a name.
std::vector<MadeChunk> CueLabels(const std::vector<std::pair<int32_t, std::string>>& names);

// Appends what `copy` carries to the finished WAV or AIFF file open on `outFd` (read and
// write), reading the input's chunks from `in`, and makes the container's size count them.
// Returns the names of chunks that could not go (the output would pass the 4 GiB a RIFF or FORM
// size can count). Throws HostError naming `outName` when a read or write fails.
std::vector<std::string> AppendChunks(const ByteSource* in, const ChunkCopy& copy, int outFd,
                                      const std::string& outName);

// Whether `file` (open for reading) is a WAV or AIFF read from a pipe: its chunks beyond the
// format and the audio are not read.
bool ChunksUnread(SNDFILE* file, int format);

// The kinds of chunk data of a WAV or AIFF file beyond what libsndfile reads into its own
// metadata, as libsndfile's chunk reading sees them, named as the report names them ("the 'id3'
// chunk", "the INFO field ITCH", "markers" for AIFF's MARK and WAV's cue chunk), so that what an output holds of the
// input's can be compared kind by kind.
std::vector<std::string> ChunkKinds(SNDFILE* file, int format);
// The same kinds from the host's own walk, for an input whose chunks libsndfile does not read
// (a pipe's, from the head that the relay kept).
std::vector<std::string> WalkedChunkKinds(const ContainerWalk& walk, const ByteSource& bytes, int format);

}  // namespace polflip::host
