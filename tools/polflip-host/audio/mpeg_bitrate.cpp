#include "audio/mpeg_bitrate.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace polflip::host {

namespace {

struct FrameHeader {
    int kbps = 0;
    std::size_t bytes = 0;  // the whole frame, header included
};

// The frame header at `at`, when it is one: sync, a known version, layer, bitrate and rate.
bool ReadHeader(const std::vector<unsigned char>& data, std::size_t at, FrameHeader& header) {
    if (at + 4 > data.size() || data[at] != 0xFF || (data[at + 1] & 0xE0) != 0xE0) return false;
    const int version = (data[at + 1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = 4 - ((data[at + 1] >> 1) & 3);
    const int index = data[at + 2] >> 4;
    const int rateIndex = (data[at + 2] >> 2) & 3;
    const int padding = (data[at + 2] >> 1) & 1;
    if (version == 1 || layer == 4 || index == 0 || index == 15 || rateIndex == 3) return false;
    static const int kV1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                   {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                   {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int kV2[3][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[3] = {44100, 48000, 32000};
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header.kbps = (version == 3 ? kV1 : kV2)[layer - 1][index];
    const long bits = long(header.kbps) * 1000;
    if (layer == 1) header.bytes = std::size_t((12 * bits / rate + padding) * 4);
    else if (layer == 3 && version != 3) header.bytes = std::size_t(72 * bits / rate + padding);
    else header.bytes = std::size_t(144 * bits / rate + padding);
    return header.bytes > 4;
}

}  // namespace

int DeclaredMpegKilobitsPerSecond(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data(1 << 16);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    data.resize(std::size_t(in.gcount()));
    std::size_t at = 0;
    // An ID3v2 tag first: its size is four 7-bit bytes, plus a footer when flagged.
    if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
        at = 10 + (std::size_t(data[6] & 0x7F) << 21 | std::size_t(data[7] & 0x7F) << 14 |
                   std::size_t(data[8] & 0x7F) << 7 | std::size_t(data[9] & 0x7F));
        if (data[5] & 0x10) at += 10;
        if (at + 4 > data.size()) {
            // A large tag (a picture): read the frames after it.
            in.clear();
            in.seekg(std::streamoff(at));
            data.assign(1 << 16, 0);
            in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
            data.resize(std::size_t(in.gcount()));
            at = 0;
        }
    }
    FrameHeader first, second;
    for (; at + 4 <= data.size(); ++at)
        if (ReadHeader(data, at, first) && ReadHeader(data, at + first.bytes, second)) break;
    if (at + 4 > data.size()) return 0;
    // An encoder's header frame: "Xing" marks variable bitrate, "Info" constant.
    const auto frame = data.begin() + std::ptrdiff_t(at);
    const auto end = frame + std::ptrdiff_t(std::min(first.bytes, data.size() - at));
    const char xing[] = "Xing";
    if (std::search(frame, end, xing, xing + 4) != end) return 0;
    const char vbri[] = "VBRI";
    if (std::search(frame, end, vbri, vbri + 4) != end) return 0;
    // A header frame of its own (LAME's "Info") is followed by the audio frames: take theirs.
    const char info[] = "Info";
    if (std::search(frame, end, info, info + 4) != end) {
        FrameHeader third;
        if (!ReadHeader(data, at + first.bytes + second.bytes, third) || third.kbps != second.kbps) return 0;
        return second.kbps;
    }
    return first.kbps == second.kbps ? first.kbps : 0;
}

}  // namespace polflip::host
