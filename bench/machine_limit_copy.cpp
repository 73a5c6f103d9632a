// The yardstick for separate buffers: a plain sign flip from one buffer to another, built for
// this machine's own CPU.
#include <cstddef>
#include <cstdint>
#include <cstring>

void FlipSignsCopyForThisMachine(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, 4);
        bits ^= 0x80000000u;
        std::memcpy(out + i, &bits, 4);
    }
}
