#include "audio/input_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "containers/truncation_check.h"

namespace polflip::host {

namespace {

// A header longer than this is not walked (its chunks before the samples are limited to 16 MiB each).
constexpr std::size_t kMaxHeadBytes = std::size_t{64} << 20;
// Bytes read from the input ahead of libsndfile, once the header is walked.
constexpr std::size_t kAheadBytes = std::size_t{1} << 20;
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

}  // namespace

InputRelay::InputRelay(int fd, const std::string& name) : input_(fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        close(input_);
        throw HostError(SystemMessage(name, "cannot make a pipe to read", error));
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    thread_ = std::thread([this] { Run(); });
}

InputRelay::~InputRelay() {
    const char stop = 1;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
}

void InputRelay::Settle() {
    if (done_) return;
    done_ = true;
    // The head is kept for its chunks while it reaches the samples.
    if (!walk_.dataStart) {
        head_.clear();
        head_.shrink_to_fit();
    }
    settled_.notify_all();
}

void InputRelay::Run() {
    // libsndfile may close its end before the input ends: the write fails instead of killing us.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) | O_NONBLOCK);
    std::vector<unsigned char> pending;  // read, not yet passed on
    std::size_t sent = 0;
    bool inputOpen = true;
    for (;;) {
        bool walking;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            walking = !done_;
        }
        // While the header is walked the input is read whether or not libsndfile takes it, so
        // that the walk never waits on a reader that waits on the walk.
        const bool wantInput = inputOpen && (walking || pending.size() - sent < kAheadBytes);
        if (!inputOpen && sent == pending.size()) break;
        pollfd fds[3] = {{wake_[0], POLLIN, 0},
                         {input_, short(wantInput ? POLLIN : 0), 0},
                         {writeEnd_, short(sent < pending.size() ? POLLOUT : 0), 0}};
        if (poll(fds, 3, 200) < 0 && errno != EINTR) break;
        if (fds[0].revents || Interrupted()) break;
        if (fds[2].revents & (POLLERR | POLLHUP)) break;  // libsndfile closed its end
        if (fds[2].revents & POLLOUT) {
            const ssize_t put = write(writeEnd_, pending.data() + sent, pending.size() - sent);
            if (put < 0 && errno != EAGAIN && errno != EINTR) break;
            if (put > 0) sent += std::size_t(put);
            if (sent == pending.size() || sent > kAheadBytes) {
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(sent));
                sent = 0;
            }
        }
        if (fds[1].revents) {
            const std::size_t at = pending.size();
            pending.resize(at + kReadBytes);
            const ssize_t got = read(input_, pending.data() + at, kReadBytes);
            pending.resize(at + std::size_t(got > 0 ? got : 0));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            const std::lock_guard<std::mutex> hold(lock_);
            if (got <= 0) {
                inputOpen = false;
                ended_ = true;
                if (!done_) walk_ = WalkContainer(MemoryBytes(head_.data(), head_.size()), head_.size(), false);
                Settle();
                settled_.notify_all();
                continue;
            }
            bytes_ += uint64_t(got);
            if (!done_) {
                head_.insert(head_.end(), pending.begin() + std::ptrdiff_t(at), pending.end());
                walk_ = WalkContainer(MemoryBytes(head_.data(), head_.size()), std::nullopt, false);
                if (!walk_.needMore) Settle();
                else if (head_.size() >= kMaxHeadBytes) walk_ = ContainerWalk{}, Settle();
            }
        }
    }
    const std::lock_guard<std::mutex> hold(lock_);
    if (inputOpen) ended_ = false;  // stopped, not ended: nothing is known of what was left
    if (!done_) walk_ = ContainerWalk{};
    Settle();
    stopped_ = true;
    settled_.notify_all();
    close(writeEnd_);
    close(input_);
}

ContainerWalk InputRelay::Header() {
    std::unique_lock<std::mutex> hold(lock_);
    settled_.wait(hold, [this] { return done_; });
    return walk_;
}

std::vector<unsigned char> InputRelay::TakeHead() {
    const std::lock_guard<std::mutex> hold(lock_);
    return done_ ? std::move(head_) : std::vector<unsigned char>{};
}

bool InputRelay::EndedWithSamples() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!done_ || !walk_.declaredEnd) return false;
    // A chunk after the samples takes at least a header's 8 bytes; the samples' pad byte does not
    // count. The end of a stream that brought nothing more comes a moment after its last bytes.
    const uint64_t end = *walk_.declaredEnd + 8;
    settled_.wait_for(hold, std::chrono::seconds(1), [&] { return ended_ || stopped_ || bytes_ >= end; });
    return ended_ && bytes_ < end;
}

std::string InputRelay::CutShort() {
    const std::lock_guard<std::mutex> hold(lock_);
    // A stream that did not end stopped where libsndfile stopped reading: its declared bytes came.
    if (!ended_ || !done_) return "";
    return polflip::host::CutShort(walk_, bytes_);
}

}  // namespace polflip::host
