// The least code that does polflip-host's whole job on a WAV file, as a yardstick for it: reads
// the file, flips both channels, writes a file byte-identical to the host's output.
//   wav_floor MODE IN OUT
// MODE: read  read() and write() 1 MiB blocks, flipping in between
//       thr   as read, the writes on a second thread behind a ring of four blocks
//       par   THREADS threads (default 4), each pread()s, flips and pwrite()s its share
//       copy  copy_file_range the whole file: the I/O alone, no flip (not a floor)
// The output's header is the one the host writes: a plain float WAV gets libsndfile's header
// (fmt of 16 bytes, fact, a PAD chunk where a peak chunk would go); any other header is copied.
// SYNC=1 ends as the host ends a file it writes: under a temporary name beside OUT, flushed to
// disk, renamed over OUT, the folder flushed.
// Samples flip as the host flips them: float by its sign bit, integers by negation, the most
// negative value becoming the largest positive one. What follows the data chunk is copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The largest piece handled at once, and the size of each ring slot; nothing longer may be passed
// to a slot.
constexpr std::size_t kBlock = std::size_t{1} << 20;

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::exit(1);
}

enum class Kind { F32, S16, S24, S32 };

// Where things lie in the input: `data` is the offset of the first sample, `size` the bytes of
// samples, `fmt` the offset of the format chunk's id. A `data` of 0 means not found, since samples
// cannot start before the RIFF header ends.
struct Layout {
    Kind kind = Kind::F32;
    uint64_t data = 0, size = 0, fmt = 0;
    unsigned channels = 0;
    bool extensible = false;
};

// The top byte is widened to unsigned first, because shifting it by 24 as an int could run into
// the sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// Walks the chunks from offset 12 and stops at the data chunk, so the format chunk has to come
// before it. `n` is the part of the file held in `h`, `fileSize` the whole file.
Layout Parse(const unsigned char* h, std::size_t n, uint64_t fileSize) {
    Layout l;
    if (n < 12 || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVE", 4)) Die("not a RIFF WAVE file");
    unsigned tag = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= n;) {
        const uint32_t size = Le32(h + at + 4);
        if (!std::memcmp(h + at, "fmt ", 4)) {
            // Offsets count the 8-byte chunk header: the tag is at 0 of the body, the channels at
            // 2, the bits per sample at 14.
            tag = Le16(h + at + 8), bits = Le16(h + at + 22);
            l.fmt = at, l.channels = Le16(h + at + 10), l.extensible = tag == 0xFFFE;
            // The extensible form keeps the real format tag in the first two bytes of its
            // subformat GUID, 24 bytes into the body.
            if (l.extensible) tag = Le16(h + at + 32);
        } else if (!std::memcmp(h + at, "data", 4)) {
            // The stated size is cut to what the file holds: 1000 bytes claimed with 600 present
            // gives 600.
            l.data = at + 8, l.size = std::min<uint64_t>(size, fileSize - l.data);
            break;
        }
        // Chunks are padded to an even length, so a 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    if (!l.data) Die("no data chunk in the first 64 KiB");
    if (tag == 3 && bits == 32) l.kind = Kind::F32;
    else if (tag == 1 && bits == 16) l.kind = Kind::S16;
    else if (tag == 1 && bits == 24) l.kind = Kind::S24;
    else if (tag == 1 && bits == 32) l.kind = Kind::S32;
    else Die("sample format not handled");
    return l;
}

std::vector<unsigned char> OutHeader(const unsigned char* h, const Layout& l, uint64_t samplesBytes) {
    // A copied header runs up to the first sample, so the samples keep their offset.
    if (l.kind != Kind::F32 || l.extensible) return {h, h + l.data};
    // For stereo this is 88 bytes: 36 up to the end of fmt, 12 for fact, 8 + 24 for PAD and 8 for
    // the data chunk's header.
    std::vector<unsigned char> out(44 + 16 + 8 * l.channels + 12);
    unsigned char* p = out.data();
    std::memcpy(p, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
    // Only the 16 common bytes of the input's format are kept; an extension after them is dropped
    // to match the length written above.
    std::memcpy(p + 20, h + l.fmt + 8, 16);
    std::memcpy(p + 36, "fact\x04\0\0\0", 8);
    // The fact chunk counts frames, not samples: 8000 bytes of stereo float are 1000.
    Put32(p + 44, uint32_t(samplesBytes / (4 * uint64_t(l.channels))));
    const std::size_t pad = 8 + 8 * std::size_t(l.channels);
    std::memcpy(p + 48, "PAD ", 4), Put32(p + 52, uint32_t(pad)), std::memset(p + 56, 0, pad);
    std::size_t n = 56 + pad;
    std::memcpy(p + n, "data", 4), Put32(p + n + 4, uint32_t(samplesBytes)), n += 8;
    out.resize(n);
    Put32(p + 4, uint32_t(n - 8 + samplesBytes));
    return out;
}

std::size_t SampleBytes(Kind k) { return k == Kind::S16 ? 2 : k == Kind::S24 ? 3 : 4; }

// `n` must be a multiple of the sample size, as each step reads and writes a whole sample, and the
// two buffers must not overlap. The memcpy calls allow any alignment.
void Flip(Kind k, const unsigned char* __restrict in, unsigned char* __restrict out, std::size_t n) {
    switch (k) {
        case Kind::F32:
            for (std::size_t i = 0; i < n; i += 4) {
                uint32_t v;
                // Changes the sign bit alone, so 0.0 becomes -0.0 and no value is rounded.
                std::memcpy(&v, in + i, 4), v ^= 0x80000000u, std::memcpy(out + i, &v, 4);
            }
            break;
        case Kind::S16:
            for (std::size_t i = 0; i < n; i += 2) {
                int16_t v;
                // -32768 is singled out because 32768 does not fit back into 16 bits.
                std::memcpy(&v, in + i, 2), v = v == INT16_MIN ? INT16_MAX : int16_t(-v), std::memcpy(out + i, &v, 2);
            }
            break;
        case Kind::S32:
            for (std::size_t i = 0; i < n; i += 4) {
                int32_t v;
                std::memcpy(&v, in + i, 4), v = v == INT32_MIN ? INT32_MAX : -v, std::memcpy(out + i, &v, 4);
            }
            break;
        case Kind::S24:
            for (std::size_t i = 0; i < n; i += 3) {
                // Puts the three bytes at the top of the word so that the shift back down extends
                // the sign: FF FF FF becomes -1, which is then written as 01 00 00.
                int32_t v = int32_t(uint32_t(in[i]) << 8 | uint32_t(in[i + 1]) << 16 | uint32_t(in[i + 2]) << 24) >> 8;
                v = v == -8388608 ? 8388607 : -v;
                out[i] = (unsigned char)v, out[i + 1] = (unsigned char)(v >> 8), out[i + 2] = (unsigned char)(v >> 16);
            }
            break;
    }
}

// write() may take fewer bytes than asked, so this goes on from where it stopped.
void WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) Die("write");
        p += w, n -= std::size_t(w);
    }
}

// Returns less than `n` only at the end of the file, and 0 when nothing is left. Callers use this
// to detect a truncated file or to end a loop.
std::size_t ReadFull(int fd, unsigned char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, p + got, n - got);
        if (r < 0) Die("read");
        if (!r) break;
        got += std::size_t(r);
    }
    return got;
}

// A writer thread behind a ring of blocks.
class Ring {
public:
    explicit Ring(int fd) : fd_(fd), blocks_(4, std::vector<unsigned char>(kBlock)), thread_([this] { Run(); }) {}
    // Waits for a free block and lends it to the caller, who fills it and then calls Push. Meant
    // for a single filling thread, since `head_` does not move until Push.
    unsigned char* Slot() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return head_ - tail_ < blocks_.size(); });
        return blocks_[head_ % blocks_.size()].data();
    }
    void Push(std::size_t n) {
        {
            std::lock_guard<std::mutex> lock(m_);
            lengths_[head_ % blocks_.size()] = n, ++head_;
        }
        cv_.notify_all();
    }
    // To be called once, after the last Push. The thread writes what is queued before it ends, and
    // it must be joined before the ring is destroyed.
    void End() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return head_ != tail_ || done_; });
            if (head_ == tail_) return;
            const std::size_t i = tail_ % blocks_.size(), n = lengths_[i];
            lock.unlock();
            // Written without the lock, so the next block can be filled during the write.
            WriteAll(fd_, blocks_[i].data(), n);
            {
                std::lock_guard<std::mutex> again(m_);
                // Frees the block for Slot, hence only after its bytes are written.
                ++tail_;
            }
            cv_.notify_all();
        }
    }
    int fd_;
    std::vector<std::vector<unsigned char>> blocks_;
    // One length per block, so the count must match the 4 given in the constructor.
    std::size_t lengths_[4] = {};
    std::size_t head_ = 0, tail_ = 0;
    bool done_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    // Declared last because members are built in this order: the thread starts at once and uses
    // all the others.
    std::thread thread_;
};

// Set in main and read by Finish. Without SYNC both hold the same name.
std::string finalName, temporaryName;

// Closes the output; with SYNC=1 as the host does it.
int Finish(int out) {
    if (!std::getenv("SYNC")) return close(out) ? 1 : 0;
    // The data reaches the disk before the rename, so OUT's name does not come to stand for a file
    // whose contents could still be lost.
    if (fsync(out) || close(out)) Die("fsync");
    if (rename(temporaryName.c_str(), finalName.c_str())) Die("rename");
    const std::size_t slash = finalName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : finalName.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || fsync(fd)) Die("fsync folder");
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wav_floor read|thr|par|copy IN OUT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int in = open(argv[2], O_RDONLY);
    if (in < 0) Die(argv[2]);
    struct stat st {};
    if (fstat(in, &st)) Die("fstat");
    const uint64_t size = uint64_t(st.st_size);
    finalName = argv[3];
    // Placed in the same folder as OUT, since rename() cannot cross file systems.
    temporaryName = std::getenv("SYNC") ? finalName + ".floor-temporary" : finalName;
    const int out = open(temporaryName.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (out < 0) Die(argv[3]);
    if (mode == "copy") {
        for (loff_t left = loff_t(size); left > 0;) {
            // Null offsets make the call use and advance both files' own positions, so a partial
            // copy simply continues.
            const ssize_t c = copy_file_range(in, nullptr, out, nullptr, std::size_t(left), 0);
            if (c <= 0) Die("copy_file_range");
            left -= c;
        }
        return Finish(out);
    }
    std::vector<unsigned char> head(65536);
    const ssize_t hn = pread(in, head.data(), std::min<uint64_t>(head.size(), size), 0);
    if (hn < 0) Die("pread");
    const Layout l = Parse(head.data(), std::size_t(hn), size);
    const std::size_t sb = SampleBytes(l.kind);
    // Rounded down to whole samples: 1000 bytes of 24-bit data end at 999, and the odd byte is
    // copied with what follows.
    const uint64_t end = l.data + l.size / sb * sb;
    const std::vector<unsigned char> outHead = OutHeader(head.data(), l, end - l.data);
    // For 24-bit samples the unit is 12288 bytes and 85 of them fit, giving 1044480; the other
    // sizes fill the whole 1 MiB.
    const std::size_t chunk = kBlock / (sb * 4096) * (sb * 4096);  // whole samples, whole pages
    std::vector<unsigned char> buf(kBlock), obuf(kBlock);
    // The header was read with pread, which leaves the file position alone, so it is moved to the
    // first sample here.
    if (lseek(in, off_t(l.data), SEEK_SET) < 0) Die("lseek");
    if (mode == "read" || mode == "thr") {
        Ring* ring = mode == "thr" ? new Ring(out) : nullptr;
        // Sends `n` bytes, at most kBlock, to the output in call order, through the ring or
        // directly.
        auto put = [&](const unsigned char* p, std::size_t n, bool flip) {
            unsigned char* to = ring ? ring->Slot() : obuf.data();
            if (flip) Flip(l.kind, p, to, n);
            else std::memcpy(to, p, n);
            if (ring) ring->Push(n);
            else WriteAll(out, to, n);
        };
        // The header takes the same path as the samples, so the writer thread is the only one
        // writing and the order holds.
        put(outHead.data(), outHead.size(), false);
        for (uint64_t at = l.data; at < end;) {
            const std::size_t want = std::size_t(std::min<uint64_t>(end - at, chunk));
            if (ReadFull(in, buf.data(), want) != want) Die("short read");
            put(buf.data(), want, true);
            at += want;
        }
        // Continues from `end`, where the sample loop left the file position, to the end of the
        // file.
        for (std::size_t n; (n = ReadFull(in, buf.data(), kBlock)) > 0;) put(buf.data(), n, false);
        // The writer still uses `out` until this returns, so it comes before Finish closes it.
        if (ring) ring->End();
        delete ring;
        return Finish(out);
    }
    if (mode == "par") {
        // Kept within 1 to 64; a THREADS that is not a number reads as 0 and becomes 1.
        const int threads = std::max(1, std::min(64, std::getenv("THREADS") ? std::atoi(std::getenv("THREADS")) : 4));
        // How far everything after the header moves: a stereo float file with samples at 44 gets
        // an 88-byte header, so 44. It can also be negative or zero.
        const int64_t shift = int64_t(outHead.size()) - int64_t(l.data);
        // Gives the file its full length up front, so the workers can write their parts in any
        // order.
        if (ftruncate(out, off_t(int64_t(size) + shift))) Die("ftruncate");
        WriteAll(out, outHead.data(), outHead.size());
        const uint64_t step = sb * 4096;
        const uint64_t share = ((end - l.data) / uint64_t(threads) + step - 1) / step * step;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            const uint64_t from = std::min(end, l.data + share * uint64_t(t)), to = std::min(end, from + share);
            // `from` and `to` are copied because they end with this turn of the loop. The rest is
            // shared by reference and outlives the workers, which are joined below.
            workers.emplace_back([&, from, to] {
                std::vector<unsigned char> b(chunk), o(chunk);
                for (uint64_t at = from; at < to;) {
                    const std::size_t want = std::size_t(std::min<uint64_t>(to - at, chunk));
                    // Each call carries its own offset, so the threads can share the descriptors
                    // without disturbing a common file position.
                    if (pread(in, b.data(), want, off_t(at)) != ssize_t(want)) Die("pread");
                    Flip(l.kind, b.data(), o.data(), want);
                    if (pwrite(out, o.data(), want, off_t(int64_t(at) + shift)) != ssize_t(want)) Die("pwrite");
                    at += want;
                }
            });
        }
        for (std::thread& w : workers) w.join();
        // Also picks up a partial sample left before the end of the data chunk, moved by the same
        // shift and not flipped.
        for (uint64_t at = end; at < size;) {  // chunks after the data
            const ssize_t r = pread(in, buf.data(), std::size_t(std::min<uint64_t>(size - at, kBlock)), off_t(at));
            if (r <= 0) Die("pread tail");
            if (pwrite(out, buf.data(), std::size_t(r), off_t(int64_t(at) + shift)) != r) Die("pwrite tail");
            at += uint64_t(r);
        }
        return Finish(out);
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
