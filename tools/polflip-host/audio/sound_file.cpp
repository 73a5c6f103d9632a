/*
 * Opens audio files through libsndfile and moves what surrounds the samples from input to output.
 * OpenInput turns a path or standard input into a SoundFile, comparing libsndfile's reading of the
 * header with the host's own walk of it. OpenOutput then picks a format from that input, and
 * CopyMetadata carries over the tags and returns what the output refuses, which has to happen
 * before audio is written. After the samples have passed, FramesDisagreement compares the frame
 * count with the header, and Close reports a failure to finish. A SoundFile owns its libsndfile
 * handle, a separate descriptor for chunk reads and, for pipes, the relay feeding libsndfile.
 */
#include "audio/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "containers/chunk_copy.h"
#include "audio/header_check.h"
#include "audio/mpeg_bitrate.h"
#include "audio/input_spool.h"
#include "containers/truncation_check.h"
#include "cli/host_error.h"
#include "audio/output_format.h"
#include "audio/sample_format.h"
#include "audio/sndfile_open.h"

namespace polflip::host {

// Closing here drops the result of sf_close, so an output whose completion matters goes through
// Close first. The relay is a member and is destroyed after this body, hence after libsndfile has
// let go of the pipe it reads.
SoundFile::~SoundFile() {
    if (file_) sf_close(file_);
    if (bytesFd_ >= 0) close(bytesFd_);
}

// Takes ownership of `fd`; a descriptor kept by an earlier call is closed first, so a second call
// does not leak it.
void SoundFile::Walked(ContainerWalk walk, int fd, std::vector<unsigned char> head) {
    walk_ = std::move(walk);
    if (bytesFd_ >= 0) close(bytesFd_);
    bytesFd_ = fd;
    head_ = std::move(head);
}

// The file's descriptor is preferred to the kept head bytes. The source is built from this
// object's descriptor or from a pointer into head_, so the SoundFile must outlive it and Walked
// must not be called meanwhile.
std::unique_ptr<ByteSource> SoundFile::ChunkBytes() const {
    if (bytesFd_ >= 0) return std::make_unique<DescriptorBytes>(bytesFd_);
    if (!head_.empty()) return std::make_unique<MemoryBytes>(head_.data(), head_.size());
    return nullptr;
}

// The moved-from object is left with a null handle and -1, so its destructor closes nothing and
// each resource is closed once.
SoundFile::SoundFile(SoundFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      info_(other.info_),
      path_(std::move(other.path_)),
      relay_(std::move(other.relay_)),
      declaredFrames_(other.declaredFrames_),
      walk_(std::move(other.walk_)),
      bytesFd_(std::exchange(other.bytesFd_, -1)),
      head_(std::move(other.head_)) {}

std::string SoundFile::FramesDisagreement(uint64_t frames) const {
    // Silent without a declared count, and also when a pipe ended early: CutShortAtEnd then
    // already explains the missing frames. Otherwise a header declaring 48000 frames of which
    // 47000 were read gives the message.
    if (!declaredFrames_ || *declaredFrames_ == frames || CutShortAtEnd() != "") return "";
    return "libsndfile read " + std::to_string(frames) + " frames where its header declares " +
           std::to_string(*declaredFrames_) + "; refused, as its samples would be misread" +
           (relay_ ? " (give it as a file by its name)" : "");
}

void SoundFile::Close() {
    if (!file_) return;
    // Cleared so that an errno left by an earlier call is not taken for the cause of this close.
    errno = 0;
    // The handle is given up before the result is looked at, so the destructor does not close it a
    // second time when this throws.
    const int error = sf_close(std::exchange(file_, nullptr));
    if (error != SF_ERR_NO_ERROR) {
        // Saved before other calls can change errno.
        const int system = errno;
        const std::string why = sf_error_number(error);
        // The system's cause is used only where libsndfile blames the system or has no words of
        // its own; a specific libsndfile error keeps its text even if errno happens to be set.
        if (system && (error == SF_ERR_SYSTEM || why.rfind("No error", 0) == 0))
            throw HostError(SystemMessage(path_, "cannot finish the file", system));
        throw HostError(path_ + ": cannot finish the file: " + why);
    }
}

SoundFile OpenInput(const std::string& path, struct stat& identity, InputFindings* findings) {
    // libsndfile would wait for keys and then fail to seek: say what to give instead.
    if (path == "-" && isatty(STDIN_FILENO))
        throw HostError("standard input is a terminal: give a file or pipe audio in (... - OUT < in.wav)");
    // Standard input is duplicated, because the descriptor is closed further on and descriptor 0
    // must stay open. Both ways set close-on-exec, so child programs do not inherit it.
    int fd = path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HostError(SystemMessage(path, "cannot open", errno));
    // Opening a folder read-only succeeds, so it has to be caught here and is reported as EISDIR.
    // The error is taken before close, which may overwrite errno.
    if (fstat(fd, &identity) != 0 || S_ISDIR(identity.st_mode)) {
        const int error = S_ISDIR(identity.st_mode) ? EISDIR : errno;
        close(fd);
        throw HostError(SystemMessage(path, "cannot read", error));
    }
    // `identity` goes on describing what the caller named, while `reading` follows the descriptor
    // actually read; they part when a pipe is spooled.
    struct stat reading = identity;
    // A native FLAC stream begins with the bytes "fLaC". Such a pipe is copied to a temporary file
    // and from then on handled as a named file, not through the relay.
    if (S_ISFIFO(identity.st_mode) && PipeStartsWith(fd, "fLaC")) {
        uint64_t bytes = 0;
        int spool = -1;
        try {
            spool = SpoolToTemporary(fd, path, bytes);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        fd = spool;
        // With the spool's own mode and size, the test below takes the branch for regular files,
        // and the truncation check measures the copy.
        fstat(fd, &reading);
        if (findings) {
            findings->spooledBytes = bytes;
            findings->spooledFormat = "FLAC";
        }
    }
    // Any other pipe passes through the host, which walks its header as it goes by.
    std::unique_ptr<InputRelay> relay;
    // Covers whatever is not a regular file, so sockets and character devices go through the relay
    // as well as pipes. From here `fd` is the relay's read end, which is what libsndfile gets.
    if (!S_ISREG(reading.st_mode)) {
        relay = std::make_unique<InputRelay>(fd, path);
        fd = relay->ReadEnd();
    }
    SF_INFO info{};
    // libsndfile owns the descriptor from the call on, and has closed it when the open failed.
    const SndfileOpened opened = SndfileOpenFd(fd, SFM_READ, info, true);
    if (!opened.file) throw HostError(path + ": not an audio file that can be read (" + opened.why + ")");
    // `sound` owns the handle from here on, so the throws below close it. Being declared after
    // `relay`, it is also destroyed before it, which keeps the order of handle first, relay
    // second.
    SoundFile sound(opened.file, info, path);
    if (relay) {
        ContainerWalk walk = relay->Header();
        const std::string disagreement = HeaderDisagreement(walk, info);
        if (!disagreement.empty()) throw HostError(path + ": " + disagreement);
        // The declared frames are read before `walk` is moved away, and the head is taken before
        // the relay is handed over: swapping these would use emptied objects. Whether a pipe is
        // cut short is not known yet, hence false.
        sound.Declares(walk.DeclaredFrames(), false);
        sound.Walked(std::move(walk), -1, relay->TakeHead());
        sound.ReadThrough(std::move(relay));
    } else {
        const uint64_t size = uint64_t(reading.st_size);
        // Reads through the descriptor libsndfile now owns, which stays open as long as `sound`
        // holds its handle.
        ContainerWalk walk = WalkContainer(DescriptorBytes(fd), size, true);
        const std::string disagreement = HeaderDisagreement(walk, info);
        if (!disagreement.empty()) throw HostError(path + ": " + disagreement);
        const std::string cut = CutShort(walk, size);
        // Without `findings` there is nobody to allow a short file, so it is refused.
        if (!cut.empty() && !(findings && findings->allowTruncated))
            throw HostError(path + ": " + cut + "; " +
                            (findings ? findings->truncatedAdvice : "--allow-truncated flips what is there"));
        if (findings) findings->truncation = cut;
        // A file known to be cut short keeps no declared count; otherwise FramesDisagreement would
        // refuse after the reading what was allowed here.
        sound.Declares(walk.DeclaredFrames(), !cut.empty());
        // A duplicate of our own stays valid after libsndfile closes its descriptor. Duplicates
        // share one file offset, so reads through it must not seek.
        sound.Walked(std::move(walk), fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
    return sound;
}

SoundFile OpenOutput(int fd, const std::string& path, const std::string& formatName, const SoundFile& input,
                     std::string& note, std::string& warning) {
    // The input counts as rewritten in place when both paths are the same string; two spellings of
    // one file do not match here.
    const OutputFormat chosen = ChooseOutputFormat(path, formatName, input.info(), path == input.path());
    warning = chosen.warning;
    note = chosen.note;
    SF_INFO info{};
    info.samplerate = input.info().samplerate;
    info.channels = input.info().channels;
    info.format = chosen.format;
    // libsndfile may close the descriptor it is given even when it fails to open: give it its own.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) throw HostError(SystemMessage(path, "cannot write", errno));
    const SndfileOpened opened = SndfileOpenFd(own, SFM_WRITE, info, true);
    SNDFILE* file = opened.file;
    if (!file) {
        const std::string& why = opened.why;
        struct stat target {};
        // Asked of the caller's `fd`, which is still open whatever became of the duplicate. The
        // question arises only after a failed open, so containers that can be streamed into a pipe
        // are not held back.
        if (fstat(fd, &target) == 0 && (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)))
            throw HostError(path + ": is a pipe, and libsndfile cannot stream " + ContainerName(info.format) +
                            " into one (" + why + "); give --format au, flac or ogg, or a file");
        throw HostError(path + ": cannot write " + Describe(info) + ": " + why +
                        "; name another container (--format wav takes any rate and channel count)");
    }
    // MPEG into MPEG: the encoder's default bitrate is not the input's; keep the input's.
    const bool mpegOut = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    struct stat source {};
    // The bitrate is looked up by file name, so standard input is left out and the encoder's
    // default stands.
    if (mpegOut && (input.info().format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && input.path() != "-" &&
        stat(input.path().c_str(), &source) == 0) {
        // The rate the frames declare (a 192 kb/s file is 192); the average of the bytes else.
        const int declared = DeclaredMpegKilobitsPerSecond(input.path());
        // The fallback divides size by length: 4,800,000 bytes over 8,820,000 frames at 44100 Hz
        // are 200 s, so 192 kb/s. The size includes tags, which is why the note then says "near".
        const double kbps =
            declared ? declared
                     : AverageKilobitsPerSecond(uint64_t(source.st_size), input.info().frames, input.info().samplerate);
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = Mp3CompressionFor(kbps, info.samplerate);
        // The mode command answers 0 whether or not it took; the level command says.
        if (kbps > 0) sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        if (kbps > 0 && sf_command(file, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT &&
            sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE)
            note += (note.empty() ? "" : "; ") +
                    std::string(declared ? "constant bitrate of the input's " : "constant bitrate near the input's ") +
                    std::to_string(std::lround(kbps)) + " kb/s";
    }
    return SoundFile(file, info, path);
}

namespace {

const char* StringName(int type) {
    switch (type) {
        case SF_STR_TITLE: return "title";
        case SF_STR_COPYRIGHT: return "copyright";
        case SF_STR_SOFTWARE: return "software";
        case SF_STR_ARTIST: return "artist";
        case SF_STR_COMMENT: return "comment";
        case SF_STR_DATE: return "date";
        case SF_STR_ALBUM: return "album";
        case SF_STR_LICENSE: return "license";
        case SF_STR_TRACKNUMBER: return "track number";
        case SF_STR_GENRE: return "genre";
        // Reached by values between SF_STR_FIRST and SF_STR_LAST that have no case here, since the
        // callers loop over the whole numeric range.
        default: return "text";
    }
}

// A map that says what every reader assumes of that many channels (mono; left and right) tells
// nothing: a container without one loses nothing.
bool ImpliedChannelMap(const std::vector<int>& map) {
    auto any = [](int channel, std::initializer_list<int> names) {
        return std::find(names.begin(), names.end(), channel) != names.end();
    };
    if (map.size() == 1) return any(map[0], {SF_CHANNEL_MAP_MONO, SF_CHANNEL_MAP_CENTER});
    return map.size() == 2 && any(map[0], {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_FRONT_LEFT}) &&
           any(map[1], {SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_FRONT_RIGHT});
}

}  // namespace

namespace {

// Compares the container alone, with subtype and byte order masked off. Plain and extensible WAV
// are separate major formats in libsndfile, and both count.
bool IsWave(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

// The names of a file's cue points by id, when any has one.
std::vector<std::pair<int32_t, std::string>> CueNames(const std::vector<char>& block) {
    std::vector<std::pair<int32_t, std::string>> names;
    uint32_t count = 0;
    if (block.size() < sizeof count) return names;
    std::memcpy(&count, block.data(), sizeof count);
    // The count is not relied on alone: a block that says 3 but has room for 2 records yields at
    // most 2 names.
    for (uint32_t i = 0; i < count && sizeof count + (i + 1) * sizeof(SF_CUE_POINT) <= block.size(); ++i) {
        SF_CUE_POINT point;
        // Copied out because a record starts 4 bytes into a char buffer, where the alignment of
        // SF_CUE_POINT is not assured.
        std::memcpy(&point, block.data() + sizeof count + i * sizeof point, sizeof point);
        // A name may fill its array without a terminating zero, so its length is bounded by the
        // array.
        const std::string name(point.name, strnlen(point.name, sizeof point.name));
        if (!name.empty()) names.emplace_back(point.indx, name);
    }
    return names;
}

// Empty both when there are no cue points and when reading them fails; CopyMetadata tells the two
// apart by asking for the count itself.
std::vector<char> Cues(SNDFILE* file) {
    uint32_t cues = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cues, sizeof cues) != SF_TRUE || cues == 0) return {};
    // Sized from the count because the fixed SF_CUES type holds a limited number of points, and a
    // file may have more.
    std::vector<char> block(sizeof(uint32_t) + std::size_t(cues) * sizeof(SF_CUE_POINT));
    if (sf_command(file, SFC_GET_CUE, block.data(), int(block.size())) != SF_TRUE) return {};
    return block;
}

}  // namespace

std::vector<std::string> CopyMetadata(const SoundFile& input, const SoundFile& output, ChunkCopy& chunks) {
    SNDFILE* in = input.get();
    SNDFILE* out = output.get();
    // The plan comes first, since its `textCopied` decides about the strings below and its
    // `dropped` starts the list of refusals. The byte source is a temporary that ends with this
    // statement.
    chunks = PlanChunks(input.header(), input.ChunkBytes().get(), input.info().format, output.info().format);
    std::vector<std::string> refused = chunks.dropped;
    // A text chunk copied whole holds the strings already, the writer's software string as it was
    // (libsndfile appends its own name to one that it is given).
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST && !chunks.textCopied; ++type) {
        const char* text = sf_get_string(in, type);
        if (text && sf_set_string(out, type, text) != SF_ERR_NO_ERROR)
            refused.push_back(std::string("the ") + StringName(type) + " string");
    }
    // Here and for the kinds below, a refusal is recorded only when the input had the data and the
    // output did not take it; data the input lacks is not mentioned.
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(in, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE &&
        sf_command(out, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast) != SF_TRUE)
        refused.push_back("broadcast info");
    SF_CART_INFO cart{};
    if (sf_command(in, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE &&
        sf_command(out, SFC_SET_CART_INFO, &cart, sizeof cart) != SF_TRUE)
        refused.push_back("cart info");
    uint32_t cues = 0;
    if (sf_command(in, SFC_GET_CUE_COUNT, &cues, sizeof cues) == SF_TRUE && cues > 0) {
        // A positive count with an empty block means the points could not be read, which is
        // reported as a loss too.
        std::vector<char> block = Cues(in);
        if (block.empty() || sf_command(out, SFC_SET_CUE, block.data(), int(block.size())) != SF_TRUE)
            refused.push_back("cue points");
        // libsndfile writes a WAV's cue points without their names, which go in cue labels; a
        // WAV input's own labels go over as bytes.
        else if (IsWave(output.info().format) && !IsWave(input.info().format)) chunks.made = CueLabels(CueNames(block));
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(in, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
        sf_command(out, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE)
        refused.push_back("instrument and loop data");
    // Loop info (an acid chunk, Apple loop data) can be read but libsndfile writes it nowhere.
    SF_LOOP_INFO loop{};
    if (sf_command(in, SFC_GET_LOOP_INFO, &loop, sizeof loop) == SF_TRUE)
        refused.push_back("tempo and loop info (acid)");
    std::vector<int> map(static_cast<std::size_t>(input.info().channels));
    const int mapBytes = static_cast<int>(map.size() * sizeof(int));
    // A refused map is reported only if it says something: losing left-right on a stereo file goes
    // unmentioned, losing right-left does not.
    if (sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(), mapBytes) == SF_TRUE &&
        sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map.data(), mapBytes) != SF_TRUE && !ImpliedChannelMap(map))
        refused.push_back("the channel map");
    // A peak chunk only where the input had one: it costs a pass over every block written.
    std::vector<double> peaks(map.size());
    const bool hadPeaks = sf_command(in, SFC_GET_MAX_ALL_CHANNELS, peaks.data(),
                                     static_cast<int>(peaks.size() * sizeof(double))) == SF_TRUE;
    // Set explicitly both ways, because libsndfile adds a peak chunk to float WAV and AIFF by
    // default. It takes effect only before the first audio is written.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, hadPeaks ? SF_TRUE : SF_FALSE);
    return refused;
}

// Kinds that CopyMetadata also knows get the same words here, so names from both can be matched as
// text; keep them alike when changing one.
std::vector<std::string> MetadataKinds(SNDFILE* file, int channels) {
    std::vector<std::string> kinds;
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (sf_get_string(file, type)) kinds.push_back(std::string("the ") + StringName(type) + " string");
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
        kinds.push_back("broadcast info");
    SF_CART_INFO cart{};
    if (sf_command(file, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE) kinds.push_back("cart info");
    const std::vector<char> cues = Cues(file);
    if (!cues.empty()) kinds.push_back("cue points");
    // Listed apart from the cue points, as a container can keep the positions and lose the names.
    // An empty block gives no names.
    if (!CueNames(cues).empty()) kinds.push_back("marker names");
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        kinds.push_back("instrument and loop data");
    SF_LOOP_INFO loop{};
    if (sf_command(file, SFC_GET_LOOP_INFO, &loop, sizeof loop) == SF_TRUE)
        kinds.push_back("tempo and loop info (acid)");
    std::vector<int> map(static_cast<std::size_t>(channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) == SF_TRUE &&
        !ImpliedChannelMap(map))
        kinds.push_back("the channel map");
    SF_INFO info{};
    // This command answers 0 on success, unlike the SF_TRUE of those above. It supplies the format
    // word, which the caller does not pass.
    if (sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info) == 0)
        for (const std::string& kind : ChunkKinds(file, info.format)) kinds.push_back(kind);
    return kinds;
}

// Builds the error and leaves the throwing to the caller. `systemError` is the errno of the failed
// write, or 0 if there was none; `file` may be null.
HostError WriteError(const std::string& path, SNDFILE* file, int systemError) {
    // The system's error of the failed write says most (a full disk, a size limit); the encoders
    // report such failures as "internal" or not at all.
    if (systemError) return HostError(SystemMessage(path, "cannot write", systemError));
    const std::string why = file && sf_error(file) != SF_ERR_NO_ERROR ? sf_strerror(file) : "";
    // A text starting with "No error" names no cause, so it is replaced by a plain statement that
    // none was given.
    if (why.empty() || why.rfind("No error", 0) == 0)
        return HostError(path + ": cannot write (no cause given by libsndfile)");
    return HostError(path + ": cannot write: " + why);
}

std::string Describe(const SF_INFO& info) {
    return std::to_string(info.samplerate) + " Hz, " + std::to_string(info.channels) +
           (info.channels == 1 ? " channel, " : " channels, ") + FormatName(info.format);
}

}  // namespace polflip::host
