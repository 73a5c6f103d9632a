/*
 * Parses the headers of fixed-blocksize FLAC frames and rewrites their frame numbers. The number
 * is stored in a variable count of bytes, so a renumbered frame may change length; the header is
 * rebuilt around it, the audio bytes are copied unchanged, and both checksums are recomputed. Both
 * entry points check the CRC-8 before they trust the header's content, and the rewriting one also
 * checks the whole frame's CRC-16.
 */
#include "frames/flac_frame_number.h"

#include "frames/flac_crc.h"

namespace polflip::host {

namespace {

// The length of the UTF-8-like coded number that starts with `lead`; 0 when it is none.
std::size_t CodedNumberBytes(unsigned char lead) {
    if (lead < 0x80) return 1;
    // The count of leading one bits is the length: 0xC3 begins 110, so it matches at 2.
    // Continuation bytes (0x80 to 0xBF) and 0xFF match no length.
    for (std::size_t n = 2; n <= 7; ++n)
        if ((lead & ((0xFF00 >> (n + 1)) & 0xFF)) == ((0xFF00 >> n) & 0xFF)) return n;
    return 0;
}

void AppendCodedNumber(uint32_t number, std::vector<unsigned char>& into) {
    if (number < 0x80) {
        into.push_back(uint8_t(number));
        return;
    }
    // For two or more bytes, n bytes carry 5n + 1 bits: 11 for two, 31 for six. So 1000 takes two,
    // 0xCF and 0xA8. Numbers must be below 2^31, which the caller checks.
    std::size_t n = 2;
    while (n < 6 && number >= (uint32_t{1} << (5 * n + 1))) ++n;
    into.push_back(uint8_t(((0xFF00 >> n) & 0xFF) | (number >> (6 * (n - 1)))));
    for (std::size_t i = n - 1; i-- > 0;) into.push_back(uint8_t(0x80 | ((number >> (6 * i)) & 0x3F)));
}

// The extra header bytes that the block size and rate codes call for.
std::size_t ExtraHeaderBytes(unsigned sizeCode, unsigned rateCode) {
    return (sizeCode == 6   ? 1
            : sizeCode == 7 ? 2
                            : 0) +
           (rateCode == 12                     ? 1
            : rateCode == 13 || rateCode == 14 ? 2
                                               : 0);
}

}  // namespace

bool ParseFlacFrameHeader(const unsigned char* frame, std::size_t bytes, FlacFrameHeader& header) {
    // Six bytes are the least possible header: four fixed, one for the number, one for the CRC-8.
    // A second byte of 0xF9 would mean variable block sizes and is refused.
    if (bytes < 6 || frame[0] != 0xFF || frame[1] != 0xF8) return false;
    const unsigned sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
    const unsigned assignment = frame[3] >> 4, bitsCode = (frame[3] >> 1) & 0x07;
    if (sizeCode == 0 || rateCode == 15 || assignment > 10 || bitsCode == 3 || (frame[3] & 1)) return false;
    const std::size_t coded = CodedNumberBytes(frame[4]);
    // A seven-byte number is too wide for a frame number, whose limit is 31 bits.
    if (coded == 0 || coded > 6) return false;
    const std::size_t extra = ExtraHeaderBytes(sizeCode, rateCode);
    const std::size_t length = 4 + coded + extra;  // without its CRC-8
    // The length test has to come first, as the CRC-8 is read at that offset.
    if (length + 1 > bytes || FlacCrc8(frame, length) != frame[length]) return false;
    // The lead byte's length marker is masked off: for two bytes the mask is 0x1F, leaving five
    // bits.
    uint32_t number = coded == 1 ? frame[4] : frame[4] & (0x7F >> coded);
    for (std::size_t i = 1; i < coded; ++i) {
        if ((frame[4 + i] & 0xC0) != 0x80) return false;
        number = number << 6 | (frame[4 + i] & 0x3F);
    }
    const unsigned char* after = frame + 4 + coded;
    header.bytes = length + 1;
    header.number = number;
    // Code 4 gives 576 << 2 = 2304 and code 12 gives 256 << 4 = 4096; codes 6 and 7 store the size
    // less one after the number.
    header.blockSize = sizeCode == 1   ? 192
                       : sizeCode <= 5 ? 576u << (sizeCode - 2)
                       : sizeCode == 6 ? unsigned(after[0]) + 1
                       : sizeCode == 7 ? (unsigned(after[0]) << 8 | after[1]) + 1
                                       : 256u << (sizeCode - 8);
    // Assignments 8 to 10 are the stereo forms that store a side channel, so they still mean two
    // channels.
    header.channels = assignment < 8 ? assignment + 1 : 2;
    static constexpr unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    header.bits = kBits[bitsCode];
    return true;
}

bool AppendRenumberedFlacFrame(const unsigned char* frame, std::size_t bytes, uint32_t number,
                               std::vector<unsigned char>& into) {
    // Sync code and a fixed block size; then block size and rate codes, channels and sample size.
    if (bytes < 7 || frame[0] != 0xFF || frame[1] != 0xF8 || number >= (uint32_t{1} << 31)) return false;
    const std::size_t coded = CodedNumberBytes(frame[4]);
    const unsigned sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
    const std::size_t extra = ExtraHeaderBytes(sizeCode, rateCode);
    const std::size_t header = 4 + coded + extra;  // without its CRC-8
    if (coded == 0 || coded > 6 || header + 1 + 2 > bytes) return false;
    // Both checks precede the first append. A damaged frame would otherwise be given fresh, valid
    // checksums, and a refusal would leave partial output.
    if (FlacCrc8(frame, header) != frame[header] ||
        FlacCrc16(frame, bytes - 2) != (unsigned(frame[bytes - 2]) << 8 | frame[bytes - 1]))
        return false;
    // An offset is kept because the insertions may reallocate the vector. The source frame must
    // not lie inside that vector.
    const std::size_t start = into.size();
    into.insert(into.end(), frame, frame + 4);
    AppendCodedNumber(number, into);
    into.insert(into.end(), frame + 4 + coded, frame + header);
    into.push_back(FlacCrc8(into.data() + start, into.size() - start));
    into.insert(into.end(), frame + header + 1, frame + bytes - 2);
    // This sum covers the new CRC-8 too, so it can be taken only once everything before it is in
    // place.
    const uint16_t crc = FlacCrc16(into.data() + start, into.size() - start);
    into.push_back(uint8_t(crc >> 8));
    into.push_back(uint8_t(crc & 0xFF));
    return true;
}

}  // namespace polflip::host
