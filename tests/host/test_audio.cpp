/*
 * Makes test files with libsndfile and reads them back as raw bit patterns, so that a flip can be
 * checked to the last bit. Floats and doubles are kept as their IEEE 754 bits, integers as 32-bit
 * values with the significant bits at the top. WriteTestAudio returns what it wrote in this form
 * and ReadAudio brings a file into the same form. Mismatches then works out what each sample
 * should have become and counts the differences per channel.
 */
#include "test_audio.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace polflip::test {

namespace {

// The default covers 32-bit integers and also floats and doubles, whose 32 is never used as a
// width. It keeps the shift of 32 - bits, computed for every format, from going negative.
int SignificantBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        default: return 32;
    }
}

// Copies the bytes instead of converting the value, so NaN payloads and the sign of zero survive.
// To must be at least as large as From, since sizeof v bytes are written into it.
template <typename To, typename From>
To Bits(From v) {
    To out{};
    std::memcpy(&out, &v, sizeof v);
    return out;
}

const uint32_t kFloatSpecials[] = {
    0x3F000000u, 0xBF000000u,  // 0.5, -0.5
    0x00000000u, 0x80000000u,  // +0, -0
    0x7F800000u, 0xFF800000u,  // +inf, -inf
    0x00000001u, 0x807FFFFFu,  // denormals
    0x7F7FFFFFu, 0x00800000u,  // largest, smallest normal
    0x7FC00001u, 0xFFC12345u,  // quiet NaNs with payloads
    0x7F800001u,               // a signalling NaN
};

// In order: 0.5, -0, +0, +infinity, the smallest denormal, the largest finite value, the next
// value after 1, and a negative quiet NaN with a payload.
const uint64_t kDoubleSpecials[] = {
    0x3FE0000000000000ull, 0x8000000000000000ull, 0x0000000000000000ull, 0x7FF0000000000000ull,
    0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000001ull, 0xFFF8000000000123ull,
};

}  // namespace

Audio WriteTestAudio(const std::string& path, int format, int channels, int frames, int rate) {
    Audio audio;
    audio.info.samplerate = rate;
    audio.info.channels = channels;
    audio.info.format = format;
    audio.bits = SignificantBits(format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &audio.info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Has to come before the first samples are written. Otherwise libsndfile adds a PEAK chunk,
    // which carries a time stamp, to float WAV and AIFF files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int shift = 32 - audio.bits;
    const int64_t largest = (int64_t{1} << (audio.bits - 1)) - 1;
    // The most negative value stands at both ends because channel c starts at entry c: the left
    // channel meets it at frames 0 and 6, the right one at frame 5.
    const int64_t intSpecials[] = {-largest - 1, largest, 0, -1, 1, -largest, -largest - 1};
    audio.samples.resize(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t n = std::size_t(i) * std::size_t(channels) + std::size_t(c);
            // The sum stays within 0.8 of full scale, so the scaled integers cannot overflow. Each
            // channel has its own pitch, 220 Hz and 440 Hz for stereo, so swapped channels would
            // show up as mismatches.
            const double tone = 0.6 * std::sin(2 * M_PI * (220.0 * (c + 1)) * i / rate) + 0.2 * std::sin(0.37 * i);
            const std::size_t k = std::size_t(i + c);
            if (audio.isFloat()) {
                audio.samples[n] = k < std::size(kFloatSpecials) ? kFloatSpecials[k] : Bits<uint32_t>(float(tone));
            } else if (audio.isDouble()) {
                audio.samples[n] = k < std::size(kDoubleSpecials) ? kDoubleSpecials[k] : Bits<uint64_t>(tone);
            } else {
                const int64_t value =
                    k < std::size(intSpecials) ? intSpecials[k] : int64_t(std::lround(tone * largest));
                // Moves the value to the top of 32 bits, the scale sf_writef_int expects: a 16-bit
                // -1 becomes 0xFFFF0000. The shift is done unsigned to avoid shifting a negative
                // number.
                audio.samples[n] = uint32_t(int32_t(uint32_t(value) << shift));
            }
        }
    }
    const sf_count_t count = sf_count_t(frames);
    sf_count_t written = 0;
    // Each sample type goes through the libsndfile call of its own type, so no conversion between
    // floats and integers touches the bits.
    if (audio.isFloat()) {
        std::vector<float> data(audio.samples.size());
        for (std::size_t n = 0; n < data.size(); ++n) data[n] = Bits<float>(uint32_t(audio.samples[n]));
        written = sf_writef_float(file, data.data(), count);
    } else if (audio.isDouble()) {
        std::vector<double> data(audio.samples.size());
        for (std::size_t n = 0; n < data.size(); ++n) data[n] = Bits<double>(audio.samples[n]);
        written = sf_writef_double(file, data.data(), count);
    } else {
        std::vector<int32_t> data(audio.samples.size());
        for (std::size_t n = 0; n < data.size(); ++n) data[n] = int32_t(uint32_t(audio.samples[n]));
        written = sf_writef_int(file, data.data(), count);
    }
    sf_close(file);
    // Checked after the close, so the file is not left open when this throws.
    if (written != count) throw std::runtime_error(path + ": short write");
    return audio;
}

Audio ReadAudio(const std::string& path) {
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    audio.bits = SignificantBits(audio.info.format);
    const std::size_t n = std::size_t(audio.info.frames) * std::size_t(audio.info.channels);
    audio.samples.resize(n);
    if (audio.isFloat()) {
        std::vector<float> data(n);
        sf_readf_float(file, data.data(), audio.info.frames);
        for (std::size_t i = 0; i < n; ++i) audio.samples[i] = Bits<uint32_t>(data[i]);
    } else if (audio.isDouble()) {
        std::vector<double> data(n);
        sf_readf_double(file, data.data(), audio.info.frames);
        for (std::size_t i = 0; i < n; ++i) audio.samples[i] = Bits<uint64_t>(data[i]);
    } else {
        std::vector<int32_t> data(n);
        sf_readf_int(file, data.data(), audio.info.frames);
        for (std::size_t i = 0; i < n; ++i) audio.samples[i] = uint32_t(data[i]);
    }
    sf_close(file);
    return audio;
}

// Expects one entry in flipped for each channel of in. Bits are compared, not numbers, since a NaN
// never equals itself and -0 equals +0.
std::vector<uint64_t> Mismatches(const Audio& in, const Audio& out, const std::vector<bool>& flipped) {
    const std::size_t channels = std::size_t(in.info.channels);
    std::vector<uint64_t> mismatches(channels);
    if (out.samples.size() != in.samples.size()) {
        // Samples cannot be paired when the lengths differ, so every channel gets the largest
        // count, which cannot pass for 0.
        for (auto& m : mismatches) m = std::numeric_limits<uint64_t>::max();
        return mismatches;
    }
    const int shift = 32 - in.bits;
    // Both limits are in the shifted form: for 16 bits, largest is 32767 << 16 = 0x7FFF0000.
    const int32_t most = INT32_MIN, largest = int32_t(((int64_t{1} << (in.bits - 1)) - 1) << shift);
    for (std::size_t n = 0; n < in.samples.size(); ++n) {
        const std::size_t c = n % channels;
        uint64_t expected = in.samples[n];
        if (flipped[c]) {
            if (in.isFloat()) {
                expected ^= 0x80000000u;
            } else if (in.isDouble()) {
                expected ^= uint64_t{1} << 63;
            } else {
                const int32_t x = int32_t(uint32_t(expected));
                // The most negative value has no positive twin, so its flip is expected to be the
                // largest value of the file's own width: -32768 becomes 32767. Plain -x would
                // overflow there.
                expected = uint32_t(x == most ? largest : -x);
            }
        }
        mismatches[c] += out.samples[n] != expected;
    }
    return mismatches;
}

// Counts, per channel, the integer samples whose negation is not exact. At every width the shift
// puts the most negative value at 0x80000000. In a float those bits mean -0, so float and double
// files return zeros at once.
std::vector<uint64_t> MostNegativeCounts(const Audio& audio) {
    std::vector<uint64_t> counts(std::size_t(audio.info.channels));
    if (audio.isFloat() || audio.isDouble()) return counts;
    for (std::size_t n = 0; n < audio.samples.size(); ++n)
        counts[n % counts.size()] += uint32_t(audio.samples[n]) == 0x80000000u;
    return counts;
}

}  // namespace polflip::test
