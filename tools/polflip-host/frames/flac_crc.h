// The two checksums of a FLAC frame: CRC-8 over its header, CRC-16 over the whole frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace polflip::host {

uint8_t FlacCrc8(const unsigned char* bytes, std::size_t count);
uint16_t FlacCrc16(const unsigned char* bytes, std::size_t count);

}  // namespace polflip::host
