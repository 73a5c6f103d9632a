/*
 * Owns libsndfile handles and opens the two ends of a stream: the input by path, the output on a
 * descriptor the caller already has. OpenOutput takes its rate, channels and format from the
 * opened input, falling back to WAV when libsndfile cannot write that format. CopyMetadata then
 * carries over tags and header settings, and has to run before the first samples are written, as
 * some of them go into the header ahead of the audio.
 */
#include "sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "host_error.h"
#include "sample_format.h"

namespace polflip::host {

// An error while closing is lost here; call Close first on an output, where finishing the file can
// fail.
SoundFile::~SoundFile() {
    if (file_) sf_close(file_);
}

// The source is left with a null handle, so only the new owner closes it.
SoundFile::SoundFile(SoundFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), info_(other.info_), path_(std::move(other.path_)) {}

void SoundFile::Close() {
    if (!file_) return;
    // file_ is cleared before the result is examined, so the destructor does not close again after
    // a throw. The handle is gone by then, hence the text from the error number.
    const int error = sf_close(std::exchange(file_, nullptr));
    if (error != SF_ERR_NO_ERROR) throw HostError(path_ + ": cannot finish the file: " + sf_error_number(error));
}

SoundFile OpenInput(const std::string& path, struct stat& identity) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HostError(SystemMessage(path, "cannot open", errno));
    // A directory can be opened read-only without an error, so it is caught here by its type.
    if (fstat(fd, &identity) != 0 || S_ISDIR(identity.st_mode)) {
        const int error = S_ISDIR(identity.st_mode) ? EISDIR : errno;
        close(fd);
        throw HostError(SystemMessage(path, "cannot read", error));
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        // sf_open_fd has closed the descriptor (it owns it from the call on).
        const std::string why = sf_strerror(nullptr);
        throw HostError(path + ": not an audio file that can be read (" + why + ")");
    }
    return SoundFile(file, info, path);
}

SoundFile OpenOutput(int fd, const std::string& path, const SoundFile& input, std::string& note) {
    SF_INFO info{};
    info.samplerate = input.info().samplerate;
    info.channels = input.info().channels;
    info.format = input.info().format;
    if (!sf_format_check(&info)) {
        // Keep the sample format in a WAV file where it can, else the plug-in's own floats.
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        // Only the subtype bits carry over; the old container and byte order are dropped.
        info.format = SF_FORMAT_WAV | subtype;
        if (!sf_format_check(&info)) info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        note = "libsndfile cannot write " + Describe(input.info()) + "; wrote " + Describe(info) + " instead";
    }
    // SF_FALSE leaves the descriptor with the caller, who must keep it open until the SoundFile is
    // closed, because closing still writes to it.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) throw HostError(path + ": cannot write " + Describe(info) + ": " + sf_strerror(nullptr));
    return SoundFile(file, info, path);
}

void CopyMetadata(const SoundFile& input, const SoundFile& output) {
    SNDFILE* in = input.get();
    SNDFILE* out = output.get();
    // The results of the setters are not checked: an item the output format cannot hold is left
    // out without failing the stream.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type) {
        if (const char* text = sf_get_string(in, type)) sf_set_string(out, type, text);
    }
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(in, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
        sf_command(out, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
    std::vector<int> map(static_cast<std::size_t>(input.info().channels));
    const int mapBytes = static_cast<int>(map.size() * sizeof(int));
    if (sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(), mapBytes) == SF_TRUE)
        sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map.data(), mapBytes);
    // A peak chunk only where the input had one: it costs a pass over every block written.
    std::vector<double> peaks(map.size());
    // The peak values themselves are not used, only whether the input had them. The setting is
    // made both ways because libsndfile adds the chunk to float WAV files by default.
    const bool hadPeaks = sf_command(in, SFC_GET_MAX_ALL_CHANNELS, peaks.data(),
                                     static_cast<int>(peaks.size() * sizeof(double))) == SF_TRUE;
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, hadPeaks ? SF_TRUE : SF_FALSE);
}

std::string Describe(const SF_INFO& info) {
    return std::to_string(info.samplerate) + " Hz, " + std::to_string(info.channels) +
           (info.channels == 1 ? " channel, " : " channels, ") + ClassifySampleFormat(info.format).name + " " +
           ContainerName(info.format);
}

}  // namespace polflip::host
