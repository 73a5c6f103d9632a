#include "frames/flac_frame_number.h"

#include <array>

namespace polflip::host {

namespace {

constexpr std::array<uint8_t, 256> Crc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
        table[i] = uint8_t(crc);
    }
    return table;
}

// CRC-16 with FLAC's polynomial (x^16 + x^15 + x^2 + 1), eight tables so that eight bytes go at a time.
constexpr std::array<std::array<uint16_t, 256>, 8> Crc16Tables() {
    std::array<std::array<uint16_t, 256>, 8> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        tables[0][i] = uint16_t(crc);
    }
    for (unsigned i = 0; i < 256; ++i)
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][i] = uint16_t((tables[t - 1][i] << 8) ^ tables[0][tables[t - 1][i] >> 8]);
    return tables;
}

constexpr auto kCrc8 = Crc8Table();
constexpr auto kCrc16 = Crc16Tables();

uint8_t Crc8(const unsigned char* bytes, std::size_t count) {
    uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) crc = kCrc8[crc ^ bytes[i]];
    return crc;
}

uint16_t Crc16(const unsigned char* bytes, std::size_t count) {
    unsigned crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        crc ^= unsigned(bytes[i]) << 8 | bytes[i + 1];
        crc = kCrc16[7][crc >> 8] ^ kCrc16[6][crc & 0xFF] ^ kCrc16[5][bytes[i + 2]] ^ kCrc16[4][bytes[i + 3]] ^
              kCrc16[3][bytes[i + 4]] ^ kCrc16[2][bytes[i + 5]] ^ kCrc16[1][bytes[i + 6]] ^ kCrc16[0][bytes[i + 7]];
    }
    for (; i < count; ++i) crc = ((crc << 8) ^ kCrc16[0][(crc >> 8) ^ bytes[i]]) & 0xFFFF;
    return uint16_t(crc);
}

// The length of the UTF-8-like coded number that starts with `lead`; 0 when it is none.
std::size_t CodedNumberBytes(unsigned char lead) {
    if (lead < 0x80) return 1;
    for (std::size_t n = 2; n <= 7; ++n)
        if ((lead & ((0xFF00 >> (n + 1)) & 0xFF)) == ((0xFF00 >> n) & 0xFF)) return n;
    return 0;
}

void AppendCodedNumber(uint32_t number, std::vector<unsigned char>& into) {
    if (number < 0x80) {
        into.push_back(uint8_t(number));
        return;
    }
    std::size_t n = 2;
    while (n < 6 && number >= (uint32_t{1} << (5 * n + 1))) ++n;
    into.push_back(uint8_t(((0xFF00 >> n) & 0xFF) | (number >> (6 * (n - 1)))));
    for (std::size_t i = n - 1; i-- > 0;) into.push_back(uint8_t(0x80 | ((number >> (6 * i)) & 0x3F)));
}

}  // namespace

bool AppendRenumberedFlacFrame(const unsigned char* frame, std::size_t bytes, uint32_t number,
                               std::vector<unsigned char>& into) {
    // Sync code and a fixed block size; then block size and rate codes, channels and sample size.
    if (bytes < 7 || frame[0] != 0xFF || frame[1] != 0xF8 || number >= (uint32_t{1} << 31)) return false;
    const std::size_t coded = CodedNumberBytes(frame[4]);
    const unsigned sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
    const std::size_t extra = (sizeCode == 6   ? 1
                               : sizeCode == 7 ? 2
                                               : 0) +
                              (rateCode == 12                     ? 1
                               : rateCode == 13 || rateCode == 14 ? 2
                                                                  : 0);
    const std::size_t header = 4 + coded + extra;  // without its CRC-8
    if (coded == 0 || coded > 6 || header + 1 + 2 > bytes) return false;
    if (Crc8(frame, header) != frame[header] ||
        Crc16(frame, bytes - 2) != (unsigned(frame[bytes - 2]) << 8 | frame[bytes - 1]))
        return false;
    const std::size_t start = into.size();
    into.insert(into.end(), frame, frame + 4);
    AppendCodedNumber(number, into);
    into.insert(into.end(), frame + 4 + coded, frame + header);
    into.push_back(Crc8(into.data() + start, into.size() - start));
    into.insert(into.end(), frame + header + 1, frame + bytes - 2);
    const uint16_t crc = Crc16(into.data() + start, into.size() - start);
    into.push_back(uint8_t(crc >> 8));
    into.push_back(uint8_t(crc & 0xFF));
    return true;
}

}  // namespace polflip::host
