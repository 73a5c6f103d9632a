// Integer PCM bytes to the plug-in's carriers and back, checked, against bytes and values
// written out by hand here: the extreme values of 16 and 24 bits (the most negative flipped
// saturates to the largest and is counted), both byte orders, one to three channels, tile and
// word boundaries, bytes not aligned for whole words, and the output over the input or apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frames/carrier_tiles.h"

namespace polflip::host {
namespace {

struct TileCase {
    const char* name;
    int bytes;
    bool bigEndian;
    int channels;
    std::size_t frames;
    std::size_t misalign;  // bytes the data starts after an aligned address
    bool inPlace;
};

const TileCase kCases[] = {
    {"s16le_stereo", 2, false, 2, 2 * 1024 + 7, 0, false},
    {"s16le_stereo_in_place", 2, false, 2, 3 * 512 + 1, 0, true},
    {"s16le_mono_odd", 2, false, 1, 2 * 1024 + 3, 0, true},
    {"s16le_mono_unaligned", 2, false, 1, 1024 + 5, 2, false},
    {"s16le_stereo_odd_address", 2, false, 2, 700, 1, true},
    {"s16be_stereo", 2, true, 2, 1024 + 9, 0, true},
    {"s16be_mono", 2, true, 1, 1500, 0, false},
    {"s16le_three_channels", 2, false, 3, 1000, 0, false},
    {"s24le_stereo", 3, false, 2, 1024 + 11, 0, false},
    {"s24be_mono", 3, true, 1, 1300, 1, true},
    {"s24le_three_channels", 3, false, 3, 777, 0, true},
};

std::vector<int32_t> Awkward(int bits) {
    const int32_t most = (int32_t{1} << (bits - 1)) - 1;
    return {-most - 1, most, 0, -1, 1, -most, most - 1, 12345, -12345, -most - 1, -most - 1, 7};
}

int32_t At(const std::vector<int32_t>& values, std::size_t frame, int channel) {
    return values[(frame * 5 + std::size_t(channel) * 3) % values.size()];
}

void Put(unsigned char* at, int32_t value, int bytes, bool bigEndian) {
    for (int b = 0; b < bytes; ++b) at[bigEndian ? bytes - 1 - b : b] = uint8_t(uint32_t(value) >> (8 * b));
}

// Bytes to carriers, the carriers checked against the input's values, `plugin` run on them, and
// the carriers back to bytes, checked, with the channel count built in as the host builds it.
template <int kChannels, typename Plugin>
void Through(const TileCase& c, const unsigned char* in, unsigned char* out, const std::vector<int32_t>& values,
             std::vector<std::vector<float>>& carrierArrays, const bool* flips, TileCounts* counts, Plugin plugin) {
    const IntCodec codec(8 * c.bytes);
    const PcmLayout layout{c.bytes, c.bigEndian};
    std::vector<float*> carriers;
    for (std::vector<float>& a : carrierArrays) carriers.push_back(a.data());
    std::vector<int32_t> scratch;
    const auto channels = std::size_t(c.channels);
    ToCarriers<IntCodec, kChannels>(codec, layout, in, 0, c.frames, channels, carriers.data(), scratch);
    for (std::size_t i = 0; i < c.frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(carriers[std::size_t(ch)][i], float(At(values, i, ch))) << "frame " << i << " channel " << ch;
    plugin();
    FromCarriersChecked<IntCodec, kChannels>(codec, layout, in, layout, out, 0, c.frames, channels, carriers.data(),
                                             flips, counts, scratch);
}

class CarrierTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(CarrierTiles, FlipsExactlySaturatesTheMostNegativeAndCountsWhatComesBackWrong) {
    const TileCase& c = GetParam();
    const int bits = 8 * c.bytes;
    const std::vector<int32_t> values = Awkward(bits);
    const int32_t most = (int32_t{1} << (bits - 1)) - 1;
    const std::size_t frameBytes = std::size_t(c.bytes * c.channels), size = c.frames * frameBytes;
    const bool flips[3] = {true, false, true};
    // Where a changed carrier comes back: near the end of the last channel.
    const std::size_t wrongFrame = c.frames - 2;
    const int wrongChannel = c.channels - 1;
    const int32_t wrongValue = At(values, wrongFrame, wrongChannel) == 0 ? 1 : 0;

    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "one carrier changed" : "carriers as flipped");
        std::vector<unsigned char> inBuffer(size + 16), outBuffer(size + 16), expected(size);
        unsigned char* in = inBuffer.data() + c.misalign;
        unsigned char* out = c.inPlace ? in : outBuffer.data() + c.misalign;
        uint32_t raised[3] = {};
        for (std::size_t i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch) {
                const int32_t v = At(values, i, ch);
                const bool wrong = corrupt && i == wrongFrame && ch == wrongChannel;
                const int32_t want = wrong ? wrongValue : !flips[ch] ? v : v == -most - 1 ? most : -v;
                raised[ch] += !wrong && flips[ch] && v == -most - 1;
                Put(in + i * frameBytes + std::size_t(ch * c.bytes), v, c.bytes, c.bigEndian);
                Put(expected.data() + i * frameBytes + std::size_t(ch * c.bytes), want, c.bytes, c.bigEndian);
            }
        std::vector<std::vector<float>> carriers(std::size_t(c.channels), std::vector<float>(c.frames));
        // The plug-in: a flipped channel's carriers negated, and one changed where asked.
        auto plugin = [&] {
            for (int ch = 0; ch < c.channels; ++ch)
                for (float& carrier : carriers[std::size_t(ch)]) carrier = flips[ch] ? -carrier : carrier;
            if (corrupt) carriers[std::size_t(wrongChannel)][wrongFrame] = float(wrongValue);
        };
        TileCounts counts[3] = {};
        if (c.channels == 1) Through<1>(c, in, out, values, carriers, flips, counts, plugin);
        else if (c.channels == 2) Through<2>(c, in, out, values, carriers, flips, counts, plugin);
        else Through<0>(c, in, out, values, carriers, flips, counts, plugin);
        if (HasFatalFailure()) return;

        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out)) << "output bytes";
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(counts[ch].mismatches, corrupt && ch == wrongChannel ? 1u : 0u) << "channel " << ch;
            EXPECT_EQ(counts[ch].raised, raised[ch]) << "channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CarrierTiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace polflip::host
