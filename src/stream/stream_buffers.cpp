/*
 * Builds and frees the heap record an instance holds by raw pointer, its sample block wired to
 * arrays the record itself owns.
 */
#include "stream/stream_buffers.h"

#include <cstddef>

static_assert(offsetof(StreamBuffers, block) == 0, "StreamBuffers starts with its SampleBlock");

namespace polflip {

void OpenStreamBuffers(EffectInstance& instance, std::uint16_t channelCount) {
    CloseStreamBuffers(instance);
    auto stream = std::make_unique<StreamBuffers>();
    stream->channels.reserve(channelCount);
    stream->buffers.reserve(channelCount);
    for (std::uint16_t c = 0; c < channelCount; ++c) {
        stream->buffers.push_back(std::make_unique_for_overwrite<float[]>(StreamBlockFrames));
        stream->channels.push_back(stream->buffers.back().get());
    }
    SampleBlock& block = stream->block;
    // These point into the vector's own storage, so growing `channels` later could leave them
    // dangling; with 0 channels all three are null.
    block.channelBegin = channelCount ? stream->channels.data() : nullptr;
    block.channelEnd = block.channelBegin ? block.channelBegin + channelCount : nullptr;
    block.channelCapacityEnd = block.channelEnd;
    block.requestedFrames = StreamBlockFrames;
    block.deliveredFrames = 0;
    // Handed over last, so an allocation that throws above frees the partial record.
    instance.streamBuffers = stream.release();
}

void CloseStreamBuffers(EffectInstance& instance) noexcept {
    delete instance.streamBuffers;
    // Cleared so that a repeated close deletes null, which does nothing.
    instance.streamBuffers = nullptr;
}

}  // namespace polflip
