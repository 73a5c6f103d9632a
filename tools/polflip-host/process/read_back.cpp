/*
 * Reopens a finished output file, decodes it to a digest and a frame count, and compares what its
 * header says with what was meant to be written. OpenWrittenFile makes the SoundFile that the
 * other checks take. ReadBackFile decodes it on several threads or in sequence, both ways filling
 * the same ReadBack, and throws HostError when the file cannot be read. WrittenHeaderDisagreement
 * reports differences as text instead, empty when it found none.
 */
#include "process/read_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "cli/host_error.h"
#include "frames/frame_io.h"
#include "frames/parallel_flac_reader.h"
#include "frames/plain_containers.h"
#include "audio/header_check.h"
#include "audio/sample_format.h"
#include "containers/container_walk.h"
#include "audio/sndfile_open.h"

namespace polflip::host {

namespace {

// The blocks a FLAC file is read back in.
constexpr std::size_t kReadBackFrames = std::size_t{1} << 16;

// A read of zero or less ends the loop whether the file ended or failed, so the caller must ask
// sf_error afterwards.
template <typename Sample>
void ReadAll(SNDFILE* file, const SF_INFO& info, ReadBack& result) {
    constexpr sf_count_t kFrames = 16384;
    const int channels = info.channels;
    FrameReader reader(file, info, SampleTypeOf<Sample>());
    std::vector<Sample> block(std::size_t(kFrames) * std::size_t(channels));
    for (;;) {
        const sf_count_t got = reader.Read(block.data(), kFrames);
        if (got <= 0) break;
        // The digest counts samples, not frames: a full stereo block of 16384 frames adds 32768.
        result.digest.Add(block.data(), std::size_t(got) * std::size_t(channels));
        result.frames += uint64_t(got);
    }
}

}  // namespace

SoundFile OpenWrittenFile(const std::string& path, const std::string& name, const SF_INFO& written) {
    SF_INFO info{};
    // Headerless data cannot tell libsndfile its format, channels or rate, so these come from what
    // was written; the frame count is cleared so that it is not carried over as well.
    if ((written.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
        info = written;
        info.frames = 0;
    }
    const SndfileOpened opened = SndfileOpenPath(path, SFM_READ, info);
    if (!opened.file) throw HostError(name + ": cannot read the written file back: " + opened.why);
    return SoundFile(opened.file, info, name);
}

ReadBack ReadBackFile(const SoundFile& file, SampleKind kind, const std::string& path, unsigned threads) {
    ReadBack result;
    if (kind == SampleKind::Int && IsFlac(file.info().format) && threads >= 2) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw HostError(SystemMessage(file.path(), "cannot read the written file back", errno));
        const std::unique_ptr<ParallelFlacReader> reader = ParallelFlacReader::Open(
            fd, file.info().channels, ClassifySampleFormat(file.info().format).bits, kReadBackFrames, threads);
        // A null reader has added nothing to the result, so the sequential read below starts from
        // empty.
        if (reader) {
            // The block goes back through Done only after its samples and frames are counted.
            while (const FrameBlock* block = reader->Next()) {
                result.digest.Add(reinterpret_cast<const int32_t*>(block->bytes.get()),
                                  block->frames * std::size_t(file.info().channels));
                result.frames += block->frames;
                reader->Done(block);
            }
        }
        close(fd);
        // The loop ends alike at the end of the file and on a failure; only why() tells them
        // apart.
        if (reader && !reader->why().empty())
            throw HostError(file.path() + ": cannot read the written file back: " + reader->why());
        if (reader) return result;
    }
    switch (kind) {
        case SampleKind::Float: ReadAll<float>(file.get(), file.info(), result); break;
        case SampleKind::Int: ReadAll<int32_t>(file.get(), file.info(), result); break;
        case SampleKind::Double: ReadAll<double>(file.get(), file.info(), result); break;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw HostError(file.path() + ": cannot read the written file back: " + sf_strerror(file.get()));
    return result;
}

// Every container that stores samples plainly, whether or not the host reads it raw.
bool SamplesAreCoded(int sndfileFormat) {
    if (!FindPlainContainer(sndfileFormat)) return true;
    // In a plain container the encoding decides: PCM_16 gives false, while ULAW falls to the
    // default and gives true.
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return false;
        default: return true;
    }
}

std::string WrittenHeaderDisagreement(const SoundFile& file, int fd, const SF_INFO& written, uint64_t frames) {
    const SF_INFO& info = file.info();
    // The byte order bits are left out, so a difference in endianness alone is no disagreement.
    const int kind = SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK;
    std::string text;
    // Joins the differences with commas, as in "44100 Hz where 48000 was written".
    auto add = [&](const std::string& says, const std::string& was) {
        text += (text.empty() ? "" : ", ") + says + " where " + was + " was written";
    };
    if ((info.format & kind) != (written.format & kind)) add(FormatName(info.format), FormatName(written.format));
    if (info.channels != written.channels)
        add(std::to_string(info.channels) + " channels", std::to_string(written.channels));
    if (info.samplerate != written.samplerate)
        add(std::to_string(info.samplerate) + " Hz", std::to_string(written.samplerate));
    // A negative count becomes 0, as the cast would turn -1 into a huge number.
    const uint64_t says = info.frames > 0 ? uint64_t(info.frames) : 0;
    if (says != frames) add(std::to_string(says) + " frames", std::to_string(frames));
    struct stat bytes {};
    // The walk needs a regular file's size and runs only when libsndfile's reading agreed; if
    // fstat fails, the empty text is returned.
    if (!text.empty() || fstat(fd, &bytes) != 0 || !S_ISREG(bytes.st_mode)) return text;
    const ContainerWalk walk = WalkContainer(DescriptorBytes(fd), uint64_t(bytes.st_size), false);
    // The frame count is compared only when the header matches, and a container that declares none
    // passes.
    if (const std::optional<HeaderMismatch> mismatch = CompareHeader(walk, written))
        add("its header, walked by the host, " + mismatch->says, mismatch->reads);
    else if (const std::optional<uint64_t> declared = walk.DeclaredFrames(); declared && *declared != frames)
        add("its header, walked by the host, " + std::to_string(*declared) + " frames", std::to_string(frames));
    return text;
}

}  // namespace polflip::host
