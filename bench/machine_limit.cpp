// The yardstick: a plain in-place sign flip, built for this machine's own CPU.
#include <cstddef>
#include <cstdint>
#include <cstring>

void FlipSignsForThisMachine(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, 4);
        bits ^= 0x80000000u;
        std::memcpy(samples + i, &bits, 4);
    }
}
