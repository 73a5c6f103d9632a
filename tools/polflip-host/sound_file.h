// libsndfile files for the host: an input opened with clear errors, an output in the input's
// format where libsndfile can write it, and typed block reads and writes.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace polflip::host {

class SoundFile {
public:
    SoundFile() = default;
    SoundFile(SNDFILE* file, const SF_INFO& info, std::string path) : file_(file), info_(info), path_(std::move(path)) {}
    ~SoundFile();
    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&&) = delete;

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }
    const std::string& path() const { return path_; }
    // Closes now, so that a failure to finish the file is reported (the header is written last).
    void Close();

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::string path_;
};

// Opens an audio file for reading; `identity` receives its device and inode. Throws HostError
// naming the file and the cause (missing, unreadable, a folder, not audio).
SoundFile OpenInput(const std::string& path, struct stat& identity);

// Opens the output on `fd` with the input's container, rate, channels and sample format; when
// libsndfile cannot write that format, `note` says what was written instead.
SoundFile OpenOutput(int fd, const std::string& path, const SoundFile& input, std::string& note);

// Strings, broadcast info, channel map and the peak chunk's presence, from input to output.
void CopyMetadata(const SoundFile& input, const SoundFile& output);

// Frame reads and writes in the sample type of the block.
inline sf_count_t ReadFrames(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
inline sf_count_t ReadFrames(SNDFILE* f, int32_t* p, sf_count_t n) { return sf_readf_int(f, p, n); }
inline sf_count_t ReadFrames(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }
inline sf_count_t WriteFrames(SNDFILE* f, const float* p, sf_count_t n) { return sf_writef_float(f, p, n); }
inline sf_count_t WriteFrames(SNDFILE* f, const int32_t* p, sf_count_t n) { return sf_writef_int(f, p, n); }
inline sf_count_t WriteFrames(SNDFILE* f, const double* p, sf_count_t n) { return sf_writef_double(f, p, n); }

// "48000 Hz, 2 channels, 32-bit float WAV".
std::string Describe(const SF_INFO& info);

}  // namespace polflip::host
