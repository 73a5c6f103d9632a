#include "stream/process_stream.h"

#include <algorithm>
#include <vector>

#include "stream/polarity_kernel.h"
#include "stream/stream_buffers.h"

namespace polflip {
namespace {

// One request handed to the callback in one piece: `block` asks for at most StreamBlockFrames.
std::uint32_t PullOnce(SampleBlock& block, const EffectInstance& instance) {
    if (instance.streamBuffers) instance.streamBuffers->block.requestedFrames = block.requestedFrames;
    std::uint32_t delivered = 0;
    if (instance.streamCallBack) delivered = instance.streamCallBack(instance.callBackContext, &block);
    // Never trust a count beyond the request: nothing past it may be negated or reported.
    const std::uint32_t asked = block.requestedFrames > 0 ? static_cast<std::uint32_t>(block.requestedFrames) : 0;
    delivered = std::min(delivered, asked);
    if (delivered != 0) FlipPolarity(block, delivered, instance);
    block.deliveredFrames = delivered;
    return delivered;
}

}  // namespace

std::uint32_t PullAndProcess(SampleBlock& block, const EffectInstance& instance) {
    const std::int32_t requested = block.requestedFrames;
    if (requested <= StreamBlockFrames) return PullOnce(block, instance);

    // Split: sub-requests of StreamBlockFrames whose channel pointers point into the host's
    // arrays further on, then the remainder.
    const std::size_t channels = ChannelCount(block);
    std::vector<float*> pointers(channels);
    SampleBlock sub{};
    sub.channelBegin = channels ? pointers.data() : nullptr;
    sub.channelEnd = sub.channelBegin ? sub.channelBegin + channels : nullptr;
    sub.channelCapacityEnd = sub.channelEnd;

    const std::uint32_t total = static_cast<std::uint32_t>(requested);
    std::uint32_t done = 0;
    while (done < total) {
        const std::uint32_t size = std::min<std::uint32_t>(StreamBlockFrames, total - done);
        for (std::size_t c = 0; c < channels; ++c) pointers[c] = block.channelBegin[c] + done;
        sub.requestedFrames = static_cast<std::int32_t>(size);
        const std::uint32_t got = PullOnce(sub, instance);
        done += got;
        if (got < size) break;
    }
    block.deliveredFrames = done;
    return done;
}

}  // namespace polflip
