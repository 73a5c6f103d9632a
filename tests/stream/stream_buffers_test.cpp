// OpenStream and CloseStream through the loaded library.
#include <gtest/gtest.h>

#include "plugin_library.h"

namespace polflip::test {
namespace {

const PluginApi& api = Plugin();

// SetUp opens no stream, so each test picks its own format. TearDown closes before it frees, and
// it may follow a test that has already closed, because closing again still returns 1.
class StreamBuffersTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance_), 1); }
    void TearDown() override {
        api.CloseStream(instance_);
        api.Free(instance_);
    }
    // Reads streamBuffers as a SampleBlock, so it needs an open stream: CloseStream leaves the
    // pointer null.
    const SampleBlock& Stream() const { return *reinterpret_cast<const SampleBlock*>(instance_->streamBuffers); }
    EffectInstance* instance_ = nullptr;
};

TEST_F(StreamBuffersTest, ZeroChannelsGiveAStreamWithoutBuffers) {
    StreamFormatRecord format{3, 0};
    ASSERT_EQ(api.OpenStream(instance_, &format), 1);
    ASSERT_NE(instance_->streamBuffers, nullptr);
    EXPECT_EQ(Stream().channelBegin, Stream().channelEnd);
    EXPECT_EQ(Stream().requestedFrames, StreamBlockFrames);
    EXPECT_EQ(Stream().deliveredFrames, 0u);
}

TEST_F(StreamBuffersTest, EachChannelGetsItsOwnBufferOfABlock) {
    StreamFormatRecord format{3, 2};
    ASSERT_EQ(api.OpenStream(instance_, &format), 1);
    // channelEnd points one past the last channel pointer, so the difference counts channels, not
    // samples.
    ASSERT_EQ(Stream().channelEnd - Stream().channelBegin, 2);
    float* left = Stream().channelBegin[0];
    float* right = Stream().channelBegin[1];
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Either buffer may have the lower address, so the smaller is subtracted from the larger; a
    // distance of at least StreamBlockFrames floats keeps one block clear of the other.
    EXPECT_GE(right > left ? right - left : left - right, StreamBlockFrames) << "buffers do not overlap";
    left[StreamBlockFrames - 1] = 1.0f;  // the sanitizer build checks the size
    right[StreamBlockFrames - 1] = 1.0f;
    EXPECT_EQ(Stream().requestedFrames, StreamBlockFrames);
    EXPECT_EQ(Stream().deliveredFrames, 0u);
}

TEST_F(StreamBuffersTest, OpeningAgainReplacesTheStream) {
    StreamFormatRecord two{3, 2}, five{3, 5};
    ASSERT_EQ(api.OpenStream(instance_, &two), 1);
    // There is no CloseStream in between: the second open itself has to turn two channels into
    // five.
    ASSERT_EQ(api.OpenStream(instance_, &five), 1);
    EXPECT_EQ(Stream().channelEnd - Stream().channelBegin, 5);
}

TEST_F(StreamBuffersTest, ClosingTwiceIsHarmless) {
    StreamFormatRecord format{3, 1};
    ASSERT_EQ(api.OpenStream(instance_, &format), 1);
    EXPECT_EQ(api.CloseStream(instance_), 1);
    EXPECT_EQ(instance_->streamBuffers, nullptr);
    // streamBuffers is already null here, and the call must still report success.
    EXPECT_EQ(api.CloseStream(instance_), 1);
    EXPECT_EQ(instance_->streamBuffers, nullptr);
}

}  // namespace
}  // namespace polflip::test
