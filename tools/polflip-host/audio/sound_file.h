// libsndfile files for the host: an input opened with clear errors, an output in the input's
// format where libsndfile can write it, and the metadata carried from one to the other.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "audio/input_relay.h"
#include "containers/chunk_copy.h"
#include "cli/host_error.h"

namespace polflip::host {

class SoundFile {
public:
    SoundFile() = default;
    SoundFile(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file), info_(info), path_(std::move(path)) {}
    ~SoundFile();
    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&&) = delete;

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }
    const std::string& path() const { return path_; }
    // Closes now, so that a failure to finish the file is reported (the header is written last).
    void Close();
    // An input read from a pipe: after its reading, what is missing of the bytes its header
    // declares ("the file is cut short: ..."), else empty. A named file was checked when opened.
    std::string CutShortAtEnd() const { return relay_ ? relay_->CutShort() : ""; }
    // The pipe this input is read through, when it is one.
    void ReadThrough(std::unique_ptr<InputRelay> relay) { relay_ = std::move(relay); }
    // The frames the input's own header declares (our walk of it, not libsndfile's), when it
    // gives them and the input is whole; `cut` marks an input cut short, allowed to be read.
    void Declares(std::optional<uint64_t> frames, bool cut) { declaredFrames_ = cut ? std::nullopt : frames; }
    // A regular input's walk past its samples and a descriptor its chunks are read from
    // (without moving libsndfile's offset); for a pipe, the walk of its header and -1, with the
    // head's bytes that the relay kept.
    void Walked(ContainerWalk walk, int fd, std::vector<unsigned char> head = {});
    const ContainerWalk& header() const { return walk_; }
    // The descriptor of a regular input's file that Walked kept (read with pread only); -1 for a pipe.
    int bytesFd() const { return bytesFd_; }
    // Where the input's chunks are read: the file, or a pipe's head; null when neither is kept.
    std::unique_ptr<ByteSource> ChunkBytes() const;
    // A pipe whose chunks after its samples (if any) were not read.
    bool ChunksAfterSamplesUnread() const { return relay_ && !relay_->EndedWithSamples(); }
    // After the reading of an input: empty when `frames` read are the frames its header
    // declares (or it declares none); else the disagreement, in words, with the refusal.
    std::string FramesDisagreement(uint64_t frames) const;

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::string path_;
    std::unique_ptr<InputRelay> relay_;  // stopped after file_ is closed
    std::optional<uint64_t> declaredFrames_;
    ContainerWalk walk_;
    int bytesFd_ = -1;
    std::vector<unsigned char> head_;
};

// What opening an input found beyond its format, for the report.
struct InputFindings {
    bool allowTruncated = false;  // in: take a file cut short as far as it goes
    // in: what the refusal of a file cut short advises
    std::string truncatedAdvice = "--allow-truncated flips what is there";
    std::string truncation;     // out: what is missing of a file cut short, when allowed
    uint64_t spooledBytes = 0;  // out: standard input copied to a temporary file first
    std::string spooledFormat;  // out: the format that made it necessary ("FLAC")
};

// Opens an audio file for reading ("-": standard input); `identity` receives its device and
// inode (for standard input, of what it is open on). Throws HostError naming the file and the
// cause (missing, unreadable, a folder, not audio, cut short, a header libsndfile misreads). A
// file cut short before the samples its header declares is refused unless `findings` allows it.
// A FLAC pipe is spooled; any other pipe is read through an InputRelay, whose header is checked
// here and whose length is checked by CutShortAtEnd once it is read.
SoundFile OpenInput(const std::string& path, struct stat& identity, InputFindings* findings = nullptr);

// Opens the output on `fd` (a descriptor of its own is passed to libsndfile) with the input's
// rate and channels, in the format that ChooseOutputFormat gives for `path` and `formatName`;
// `note` says what differs from the input, if anything; `warning` what --format contradicts of
// the name's extension.
SoundFile OpenOutput(int fd, const std::string& path, const std::string& formatName, const SoundFile& input,
                     std::string& note, std::string& warning);

// Strings, broadcast info, cart info, cue points, instrument and loop data, channel map and the
// peak chunk's presence, from input to output, and in `chunks` what AppendChunks is to write
// after the audio (the input's chunks, cue labels). Returns the kinds that cannot be kept.
std::vector<std::string> CopyMetadata(const SoundFile& input, const SoundFile& output, ChunkCopy& chunks);

// The kinds of metadata a file holds, by name ("cue points", "the title string", ...): libsndfile
// accepts some that a container's writer then drops, so what was kept is seen in the written file.
std::vector<std::string> MetadataKinds(SNDFILE* file, int channels);

// The failed write to `file`, with its cause in words: libsndfile has no text for some
// failures (a full disk under the Ogg encoders), and then the system's error stands in.
HostError WriteError(const std::string& path, SNDFILE* file, int systemError);

// "48000 Hz, 2 channels, 32-bit float WAV".
std::string Describe(const SF_INFO& info);

}  // namespace polflip::host
