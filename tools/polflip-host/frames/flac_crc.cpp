/*
 * Computes both checksums most significant bit first, from a start value of 0 and with no final
 * inversion, using tables built at compile time. The CRC-8 goes byte by byte; the CRC-16 takes
 * blocks of eight bytes and finishes the remainder singly.
 */
#include "frames/flac_crc.h"

#include <array>

namespace polflip::host {

namespace {

constexpr std::array<uint8_t, 256> Crc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        // Bits shifted past the eighth are left in place and dropped by the cast: 1 becomes 0x80
        // after seven shifts, then 0x107, stored as 0x07.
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
    // Table t holds the CRC of a byte followed by t zero bytes, each derived from the table
    // before.
    for (unsigned i = 0; i < 256; ++i)
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][i] = uint16_t((tables[t - 1][i] << 8) ^ tables[0][tables[t - 1][i] >> 8]);
    return tables;
}

constexpr auto kCrc8 = Crc8Table();
constexpr auto kCrc16 = Crc16Tables();

}  // namespace

uint8_t FlacCrc8(const unsigned char* bytes, std::size_t count) {
    uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) crc = kCrc8[crc ^ bytes[i]];
    return crc;
}

uint16_t FlacCrc16(const unsigned char* bytes, std::size_t count) {
    unsigned crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The running CRC affects just the next two bytes, so it is folded into them; the first
        // has seven bytes after it and so uses table 7.
        crc ^= unsigned(bytes[i]) << 8 | bytes[i + 1];
        crc = kCrc16[7][crc >> 8] ^ kCrc16[6][crc & 0xFF] ^ kCrc16[5][bytes[i + 2]] ^ kCrc16[4][bytes[i + 3]] ^
              kCrc16[3][bytes[i + 4]] ^ kCrc16[2][bytes[i + 5]] ^ kCrc16[1][bytes[i + 6]] ^ kCrc16[0][bytes[i + 7]];
    }
    for (; i < count; ++i) crc = ((crc << 8) ^ kCrc16[0][(crc >> 8) ^ bytes[i]]) & 0xFFFF;
    return uint16_t(crc);
}

}  // namespace polflip::host
