// polflip-host on FLAC inputs long enough to be decoded in ranges, as outside encoders write
// them: each output passes `flac -t` and decodes, by ffmpeg, to the exact flip of ffmpeg's
// decoding of the input. A frame damaged in the input is refused with nothing written. A stream
// whose frames carry their sample numbers and change block size (which the ranges do not cut)
// is flipped exactly too. A frame missing, given twice or cut short is refused too, though
// libFLAC itself fills a missing frame with silence: in the files that libsndfile decodes (one
// block, a pipe, block sizes that change) the MD5 that the stream stores tells it.
#include <gtest/gtest.h>

#include <FLAC/stream_encoder.h>
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// The exit status of `line` run in `folder`; -1 when it did not exit.
int ShellExit(const std::string& folder, const std::string& line, std::string* err = nullptr) {
    const int status = std::system(("cd '" + folder + "' && { " + line + " ; } >/dev/null 2>shell-err.txt").c_str());
    if (err) *err = ReadText(folder + "/shell-err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Shell(const std::string& folder, const std::string& line, std::string* err = nullptr) {
    return ShellExit(folder, line, err) == 0;
}

const std::string kHost = std::string("'") + POLFLIP_HOST_PATH + "'";

bool HaveTools() { return std::system("command -v ffmpeg >/dev/null && command -v flac >/dev/null") == 0; }

// The MD5 that a FLAC stream stores of 16-bit samples (given left-justified), summed by md5sum
// over their little-endian bytes; empty when md5sum fails.
std::string Md5Of16Bit(const std::string& folder, const std::vector<uint64_t>& samples) {
    std::string bytes;
    for (const uint64_t sample : samples) {
        const uint32_t value = uint32_t(sample) >> 16;
        bytes += char(value & 0xFF);
        bytes += char(value >> 8);
    }
    WriteText(folder + "/samples.raw", bytes);
    if (!Shell(folder, "md5sum samples.raw >samples.md5")) return "";
    const std::string hex = ReadText(folder + "/samples.md5");
    std::string digest;
    for (std::size_t i = 0; i + 1 < 32 && hex.size() >= 32; i += 2)
        digest += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return digest;
}

// The samples of `file` as ffmpeg decodes them, 32-bit.
std::vector<int32_t> FfmpegSamples(const std::string& folder, const std::string& file) {
    std::string err;
    if (!Shell(folder, "ffmpeg -v error -y -i " + file + " -f s32le -c:a pcm_s32le decoded.raw", &err)) {
        ADD_FAILURE() << "ffmpeg cannot decode " << file << ": " << err;
        return {};
    }
    const std::string bytes = ReadText(folder + "/decoded.raw");
    std::vector<int32_t> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t(uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
                             uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24);
    return samples;
}

// Flips both channels of `in` (samples of `bits`) into out.flac; the output checked by flac -t and ffmpeg.
void ExpectExactFlip(const std::string& folder, const std::string& in, const std::string& what, int bits = 16) {
    const HostRun run = RunHost(folder, {"process", "-q", "--left", "--right", "-y", in, "out.flac"});
    ASSERT_EQ(run.exitCode, 0) << what << ": " << run.err;
    std::string err;
    EXPECT_TRUE(Shell(folder, "flac -t -s out.flac", &err)) << what << ": " << err;
    const std::vector<int32_t> input = FfmpegSamples(folder, in), output = FfmpegSamples(folder, "out.flac");
    ASSERT_EQ(input.size(), output.size()) << what;
    ASSERT_FALSE(input.empty()) << what;
    // ffmpeg gives the samples left-justified: the most negative has no twin and becomes the largest.
    const int32_t largest = int32_t(uint32_t(INT32_MAX) & ~((uint32_t{1} << (32 - bits)) - 1));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < input.size(); ++i)
        wrong += input[i] == INT32_MIN ? output[i] != largest : output[i] != -input[i];
    EXPECT_EQ(wrong, 0u) << what << ": samples that are not the flip of the input as ffmpeg reads both";
}

TEST(FlacInputs, FilesOfOutsideEncodersAreFlippedExactly) {
    if (!HaveTools()) GTEST_SKIP() << "no ffmpeg or flac";
    ScratchFolder folder;
    struct Case {
        const char* name;
        int format, channels;
        const char* command;  // in.wav to in.flac
    } const cases[] = {
        {"flac, 1152-frame blocks, tagged", SF_FORMAT_PCM_16, 2,
         "flac -s -f -b 1152 -T TITLE=take --padding=10 -o in.flac in.wav"},
        {"flac -8, 24-bit, no seek table", SF_FORMAT_PCM_24, 2, "flac -s -f -8 --no-seektable -o in.flac in.wav"},
        {"ffmpeg, mono", SF_FORMAT_PCM_16, 1, "ffmpeg -v error -y -i in.wav -c:a flac in.flac"},
    };
    for (const Case& c : cases) {
        WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | c.format, c.channels, 700001);
        ASSERT_TRUE(Shell(folder.path(), c.command)) << c.name;
        ExpectExactFlip(folder.path(), "in.flac", c.name, c.format == SF_FORMAT_PCM_24 ? 24 : 16);
    }
}

TEST(FlacInputs, ADamagedFrameIsRefusedWithNothingWritten) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 700001);
    std::string bytes = ReadText(folder / "in.flac");
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x04);
    WriteText(folder / "in.flac", bytes);
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.flac", "out.flac"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "in.flac: cannot read: ")) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.flac"));
}

// CRC-8 and CRC-16 of FLAC frames, the test's own.
uint8_t Crc8(const std::vector<unsigned char>& bytes, std::size_t count) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return uint8_t(crc);
}

uint16_t Crc16(const std::vector<unsigned char>& bytes, std::size_t count) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= unsigned(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return uint16_t(crc);
}

// Frames of one fixed-blocksize encoding, each rewritten to carry the sample number `first`
// plus its place: the blocking strategy bit set, the number coded in its place, CRCs anew.
struct VariableFrames {
    uint64_t first = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> starts;  // where each frame begins in bytes
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte frame[], size_t count,
                                                uint32_t samples, uint32_t, void* self) {
        auto* out = static_cast<VariableFrames*>(self);
        if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // the encoder's own header
        // The frame number's coded length: as many bytes as its first byte has leading ones.
        std::size_t coded = 0;
        while (coded < 8 && (frame[4] & (0x80 >> coded))) ++coded;
        coded = std::max<std::size_t>(coded, 1);
        const unsigned sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
        const std::size_t extra = (sizeCode == 6   ? 1
                                   : sizeCode == 7 ? 2
                                                   : 0) +
                                  (rateCode == 12   ? 1
                                   : rateCode >= 13 ? 2
                                                    : 0);
        std::vector<unsigned char> header{0xFF, 0xF9, frame[2], frame[3]};
        const uint64_t number = out->first;
        if (number < 0x80) {
            header.push_back(uint8_t(number));
        } else {
            std::size_t n = 2;
            while (number >= (uint64_t{1} << (5 * n + 1))) ++n;
            header.push_back(uint8_t(((0xFF00 >> n) & 0xFF) | (number >> (6 * (n - 1)))));
            for (std::size_t i = n - 1; i-- > 0;) header.push_back(uint8_t(0x80 | ((number >> (6 * i)) & 0x3F)));
        }
        header.insert(header.end(), frame + 4 + coded, frame + 4 + coded + extra);
        header.push_back(Crc8(header, header.size()));
        header.insert(header.end(), frame + 4 + coded + extra + 1, frame + count - 2);
        const uint16_t crc = Crc16(header, header.size());
        header.push_back(uint8_t(crc >> 8));
        header.push_back(uint8_t(crc));
        out->starts.push_back(out->bytes.size());
        out->bytes.insert(out->bytes.end(), header.begin(), header.end());
        out->first += samples;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
};

// A 16-bit stereo stream of 4096-frame blocks and then (after three fifths) 1152-frame ones,
// every frame numbered by its first sample, as a variable-blocksize encoder writes it; its
// STREAMINFO stores `md5` (16 bytes) or none, and its frame `drop`, when given, is left out.
bool WriteVariableBlockSizeFlac(const std::string& path, const Audio& audio, const std::string& md5 = "",
                                std::size_t drop = SIZE_MAX) {
    const std::size_t frames = audio.samples.size() / 2, split = frames * 3 / 5;
    VariableFrames out;
    for (const auto& [from, to, block] : {std::tuple{std::size_t{0}, split, 4096u}, std::tuple{split, frames, 1152u}}) {
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, 48000);
        FLAC__stream_encoder_set_blocksize(encoder, block);
        bool ok = FLAC__stream_encoder_init_stream(encoder, VariableFrames::Write, nullptr, nullptr, nullptr, &out) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        std::vector<FLAC__int32> samples;
        for (std::size_t i = 2 * from; i < 2 * to; ++i) samples.push_back(int32_t(uint32_t(audio.samples[i])) >> 16);
        ok = ok && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), unsigned(to - from));
        ok = FLAC__stream_encoder_finish(encoder) && ok;
        FLAC__stream_encoder_delete(encoder);
        if (!ok) return false;
    }
    // STREAMINFO: block sizes 1152 to 4096, frame sizes unknown.
    std::vector<unsigned char> file{'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x04, 0x80, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
    const uint64_t packed = uint64_t(48000) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36 | frames;
    for (int i = 7; i >= 0; --i) file.push_back(uint8_t(packed >> (8 * i)));
    file.resize(file.size() + 16, 0);
    if (md5.size() == 16) std::copy(md5.begin(), md5.end(), file.end() - 16);
    if (drop < out.starts.size())
        out.bytes.erase(
            out.bytes.begin() + std::ptrdiff_t(out.starts[drop]),
            drop + 1 < out.starts.size() ? out.bytes.begin() + std::ptrdiff_t(out.starts[drop + 1]) : out.bytes.end());
    file.insert(file.end(), out.bytes.begin(), out.bytes.end());
    WriteText(path, std::string(file.begin(), file.end()));
    return true;
}

// The encoder's output kept apart: its metadata, then each frame on its own.
struct SeparateFrames {
    std::string head;
    std::vector<std::string> frames;
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t count,
                                                uint32_t samples, uint32_t, void* self) {
        auto* out = static_cast<SeparateFrames*>(self);
        const std::string chunk(reinterpret_cast<const char*>(bytes), count);
        if (samples == 0 && out->frames.empty()) out->head += chunk;
        else out->frames.push_back(chunk);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    // The encoder's last word: its STREAMINFO with the samples' MD5, into the head's.
    static void Metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* self) {
        auto* out = static_cast<SeparateFrames*>(self);
        const FLAC__byte* md5 = metadata->data.stream_info.md5sum;
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && out->head.size() >= 42)
            out->head.replace(26, 16, reinterpret_cast<const char*>(md5), 16);
    }
};

// A 16-bit stereo stream of 4096-frame blocks whose STREAMINFO declares its length and MD5.
SeparateFrames EncodeFrames(const Audio& audio) {
    SeparateFrames out;
    const std::size_t frames = audio.samples.size() / 2;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 48000);
    FLAC__stream_encoder_set_blocksize(encoder, 4096);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    bool ok = FLAC__stream_encoder_init_stream(encoder, SeparateFrames::Write, nullptr, nullptr,
                                               SeparateFrames::Metadata, &out) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> samples;
    for (const int32_t sample : audio.samples) samples.push_back(sample >> 16);
    ok = ok && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), unsigned(frames));
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    if (!ok) out.frames.clear();
    return out;
}

TEST(FlacInputs, AFrameMissingRepeatedOrCutShortIsRefusedAndTheOldOutputKept) {
    ScratchFolder folder;
    const Audio audio = WriteTestAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 700001);
    const SeparateFrames stream = EncodeFrames(audio);
    ASSERT_GT(stream.frames.size(), 100u);
    const std::size_t middle = stream.frames.size() / 2;
    struct Case {
        const char* name;
        std::size_t drop, repeat;  // frames left out, and given twice, at the middle
        std::size_t cut;           // bytes of the middle frame given, then the file ends
    } const cases[] = {
        {"a frame left out", 1, 0, 0},
        {"three frames left out", 3, 0, 0},
        {"a frame given twice", 0, 1, 0},
        {"cut short inside a frame", 0, 0, 100},
    };
    for (const Case& c : cases) {
        std::string bytes = stream.head;
        for (std::size_t i = 0; i < stream.frames.size(); ++i) {
            if (c.cut && i == middle) {
                bytes += stream.frames[i].substr(0, c.cut);
                break;
            }
            if (i >= middle && i < middle + c.drop) continue;
            bytes += stream.frames[i];
            if (i == middle && c.repeat) bytes += stream.frames[i];
        }
        WriteText(folder / "in.flac", bytes);
        WriteText(folder / "out.flac", "the old take");
        const HostRun run = RunHost(folder.path(), {"process", "-y", "--left", "in.flac", "out.flac"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(Contains(run.err, "in.flac: cannot read: ")) << c.name << ": " << run.err;
        EXPECT_TRUE(ReadText(folder / "out.flac") == "the old take") << c.name << ": the old output replaced";
    }
}

// A frame missing from a stream that libsndfile decodes (one block, a pipe, block sizes that
// change): libFLAC gives silence in its place, which the MD5 that the stream stores refuses.
TEST(FlacInputs, AFrameMissingWhereLibsndfileDecodesIsRefusedByTheStoredMd5) {
    ScratchFolder folder;
    const Audio audio = WriteTestAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 20001);
    const SeparateFrames stream = EncodeFrames(audio);
    ASSERT_EQ(stream.frames.size(), 5u);
    WriteText(folder / "one.flac",
              stream.head + stream.frames[0] + stream.frames[1] + stream.frames[3] + stream.frames[4]);
    const Audio longer = WriteTestAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 300001);
    const std::string md5 = Md5Of16Bit(folder.path(), longer.samples);
    ASSERT_EQ(md5.size(), 16u);
    ASSERT_TRUE(WriteVariableBlockSizeFlac(folder / "variable.flac", longer, md5, 20));
    struct Case {
        const char* name;
        std::string line;
    } const cases[] = {
        {"a file of one block", kHost + " process -q -y --left one.flac out.flac"},
        {"one block from a pipe", "cat one.flac | " + kHost + " process -q -y --left - out.flac"},
        {"block sizes that change", kHost + " process -q -y --left variable.flac out.flac"},
        {"block sizes that change, from a pipe", "cat variable.flac | " + kHost + " process -q -y --left - out.flac"},
        {"detect", kHost + " detect one.flac"},
        {"detect from a pipe", "cat variable.flac | " + kHost + " detect -"},
    };
    for (const Case& c : cases) {
        WriteText(folder / "out.flac", "the old take");
        std::string err;
        EXPECT_EQ(ShellExit(folder.path(), c.line, &err), 1) << c.name << ": " << err;
        EXPECT_TRUE(Contains(err, ": cannot read: ") && Contains(err, "MD5")) << c.name << ": " << err;
        EXPECT_TRUE(ReadText(folder / "out.flac") == "the old take") << c.name << ": the old output replaced";
    }
}

// Whole FLAC files that libsndfile decodes (one block), as outside encoders write them and of
// every sample size, pass the check of their MD5 and are flipped exactly, named or piped; detect
// reads them too.
TEST(FlacInputs, OutsideEncodersFilesOfOneBlockPassTheirMd5) {
    if (!HaveTools() || std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg, flac or sox";
    ScratchFolder folder;
    struct Case {
        const char* name;
        int format, bits;
        const char* command;  // in.wav to in.flac; none: libsndfile writes in.flac
    } const cases[] = {
        {"flac, 8-bit", SF_FORMAT_PCM_U8, 8, "flac -s -f -o in.flac in.wav"},
        {"flac, 16-bit", SF_FORMAT_PCM_16, 16, "flac -s -f -b 1152 -o in.flac in.wav"},
        {"flac -8, 24-bit", SF_FORMAT_PCM_24, 24, "flac -s -f -8 -o in.flac in.wav"},
        {"ffmpeg, 24-bit", SF_FORMAT_PCM_24, 24, "ffmpeg -v error -y -i in.wav -c:a flac in.flac"},
        {"sox, 16-bit", SF_FORMAT_PCM_16, 16, "sox in.wav in.flac"},
        {"libsndfile, 24-bit", SF_FORMAT_PCM_24, 24, nullptr},
    };
    for (const Case& c : cases) {
        if (c.command) {
            WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | c.format, 2, 20001);
            ASSERT_TRUE(Shell(folder.path(), c.command)) << c.name;
        } else {
            WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | c.format, 2, 20001);
        }
        const std::string stored = ReadText(folder / "in.flac").substr(26, 16);
        ASSERT_NE(stored, std::string(16, '\0')) << c.name << ": the fixture stores no MD5";
        ExpectExactFlip(folder.path(), "in.flac", c.name, c.bits);
        std::string err;
        EXPECT_TRUE(Shell(folder.path(), "cat in.flac | " + kHost + " process -q -y --left --right - piped.flac", &err))
            << c.name << ", piped: " << err;
        EXPECT_EQ(FfmpegSamples(folder.path(), "piped.flac"), FfmpegSamples(folder.path(), "out.flac")) << c.name;
        // Its exit tells the verdict; 1 is a failure.
        const int detect = ShellExit(folder.path(), kHost + " detect in.flac", &err);
        EXPECT_TRUE(detect != 1 && detect != -1 && !Contains(err, "MD5")) << c.name << ", detect: " << err;
    }
}

// With its MD5 stored (flac -t checks it against md5sum's) and without (nothing to check).
TEST(FlacInputs, FramesNumberedBySampleOfTwoBlockSizesAreFlippedExactly) {
    if (!HaveTools()) GTEST_SKIP() << "no ffmpeg or flac";
    ScratchFolder folder;
    const Audio audio = WriteTestAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 500001);
    const std::string md5 = Md5Of16Bit(folder.path(), audio.samples);
    ASSERT_EQ(md5.size(), 16u);
    for (const std::string& stored : {md5, std::string()}) {
        const char* name = stored.empty() ? "variable block size, no MD5" : "variable block size";
        ASSERT_TRUE(WriteVariableBlockSizeFlac(folder / "in.flac", audio, stored));
        std::string err;
        ASSERT_TRUE(Shell(folder.path(), "flac -t -s in.flac", &err))
            << name << ": the fixture is no valid FLAC: " << err;
        ExpectExactFlip(folder.path(), "in.flac", name);
    }
}

}  // namespace
}  // namespace polflip::test
