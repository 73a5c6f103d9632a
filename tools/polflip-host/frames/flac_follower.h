// A FLAC file decoded while another thread writes it, on a thread of its own: the frames of a
// FLAC stream are final once written (only the stream's header is written again at the end),
// so the written file can be checked as it grows instead of in a second pass after it. The
// samples come in the form libsndfile's integer reads give them (left-justified 32-bit).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace polflip::host {

class FlacFollower {
public:
    // Interleaved frames as they are decoded, on the follower's thread.
    using Sink = std::function<void(const int32_t* frames, std::size_t count, int channels)>;

    // Follows the file at `path`, being written; an error opening it shows in Finish.
    FlacFollower(const std::string& path, Sink sink);
    // Stops following (the file was not finished).
    ~FlacFollower();
    FlacFollower(const FlacFollower&) = delete;
    FlacFollower& operator=(const FlacFollower&) = delete;

    // The writer has written more (any thread).
    void Grown();
    // The writer has closed the file: decodes the rest and stops. False when the file could
    // not be opened or did not decode to its end as a FLAC stream; why() then says so.
    bool Finish();
    const std::string& why() const { return why_; }

    // For the decoder's callbacks.
    std::size_t Read(unsigned char* into, std::size_t wanted);  // 0 at the end
    void Decoded(const int32_t* const channels[], std::size_t frames, int count, int bits);
    void Failed(const std::string& why);

private:
    void Run();

    std::string path_;
    Sink sink_;
    int fd_ = -1;
    uint64_t at_ = 0;  // bytes read so far
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t grown_ = 0;  // Grown() calls
    bool complete_ = false, stopped_ = false;
    std::string why_;
    std::unique_ptr<int32_t[]> interleaved_;
    std::size_t capacity_ = 0;
    std::thread thread_;
};

}  // namespace polflip::host
