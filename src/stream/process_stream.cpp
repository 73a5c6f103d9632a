#include "stream/process_stream.h"

#include <algorithm>
#include <memory>

#include "flags/instance_flags.h"
#include "stream/polarity_kernel.h"
#include "stream/stream_buffers.h"

namespace polflip {
namespace {

std::size_t ChannelCount(const SampleBlock& block) {
    if (!block.channelBegin || block.channelEnd < block.channelBegin) return 0;
    return static_cast<std::size_t>(block.channelEnd - block.channelBegin);
}

// The host's arrays that a call negates, chosen from the flags as they were when it began:
// channel 0 when flipLeft is 1 and the block has one or two channels, channel 1 when flipRight
// is 1 and it has two. Blocks of three or more channels pass unchanged.
struct Selection {
    float* arrays[2] = {nullptr, nullptr};
    std::size_t count = 0;
};

Selection Select(const SampleBlock& block, std::size_t channels, Flags flags) {
    Selection selection;
    if (channels > 2) return selection;
    if (flags.left == 1 && channels >= 1) selection.arrays[selection.count++] = block.channelBegin[0];
    if (flags.right == 1 && channels == 2) selection.arrays[selection.count++] = block.channelBegin[1];
    return selection;
}

// Two channels in one pass, which is faster than one after the other once they outgrow the
// nearer caches.
void Negate(const Selection& selection, std::size_t first, std::uint32_t frames) {
    if (selection.count == 2) {
        SelectedFlipPairKernel()(selection.arrays[0] + first, selection.arrays[1] + first, frames);
    } else if (selection.count == 1) {
        float* const samples = selection.arrays[0] + first;
        SelectedFlipKernel()(samples, samples, frames);
    }
}

// Hands `asked` to the callback as one request of `frames` (1 to StreamBlockFrames) and negates
// what it delivered, from frame `first` of the selected arrays. Everything but the callback's
// count comes from the caller's own copies: the callback may rewrite the block it was given.
std::uint32_t PullOnce(SampleBlock& asked, std::uint32_t frames, const Selection& selection, std::size_t first,
                       const EffectInstance& instance) {
    if (instance.streamBuffers) instance.streamBuffers->block.requestedFrames = static_cast<std::int32_t>(frames);
    const StreamCallBack callBack = instance.streamCallBack;
    const std::uint32_t reported = callBack ? callBack(instance.callBackContext, &asked) : 0;
    // Never trust a count beyond the request: nothing past it may be negated or reported.
    const std::uint32_t delivered = std::min(reported, frames);
    Negate(selection, first, delivered);
    return delivered;
}

// Blocks of up to this many channels keep the split's pointer arrays on the stack.
constexpr std::size_t kStackChannels = 8;

// Sub-requests of StreamBlockFrames whose channel pointers point into the host's arrays
// further on, then the remainder. The sub-block is rebuilt from our copy of the host's
// pointers before every pull. Out of line, so that the direct path carries none of this.
[[gnu::noinline]] std::uint32_t PullInBlocks(const SampleBlock& block, std::uint32_t total, std::size_t channels,
                                             const Selection& selection, const EffectInstance& instance) {
    // Both arrays share one place; wide blocks allocate it once for the call.
    float* onStack[2 * kStackChannels];
    std::unique_ptr<float*[]> onHeap;
    if (channels > kStackChannels) onHeap = std::make_unique_for_overwrite<float*[]>(2 * channels);
    float** const origins = onHeap ? onHeap.get() : onStack;
    float** const pointers = origins + channels;
    std::copy(block.channelBegin, block.channelBegin + channels, origins);
    SampleBlock sub{};
    std::uint32_t done = 0;
    while (done < total) {
        const std::uint32_t size = std::min<std::uint32_t>(StreamBlockFrames, total - done);
        for (std::size_t c = 0; c < channels; ++c) pointers[c] = origins[c] + done;
        sub.channelBegin = channels ? pointers : nullptr;
        sub.channelEnd = sub.channelBegin ? sub.channelBegin + channels : nullptr;
        sub.channelCapacityEnd = sub.channelEnd;
        sub.requestedFrames = static_cast<std::int32_t>(size);
        const std::uint32_t got = PullOnce(sub, size, selection, done, instance);
        sub.deliveredFrames = got;  // the next pull sees the previous count
        done += got;
        if (got < size) break;
    }
    return done;
}

}  // namespace

std::uint32_t PullAndProcess(SampleBlock& block, const EffectInstance& instance) {
    const std::int32_t requested = block.requestedFrames;
    if (requested <= 0) return 0;
    const std::uint32_t total = static_cast<std::uint32_t>(requested);
    const std::size_t channels = ChannelCount(block);
    const Selection selection = Select(block, channels, LoadFlags(instance));
    if (total <= StreamBlockFrames) return PullOnce(block, total, selection, 0, instance);
    return PullInBlocks(block, total, channels, selection, instance);
}

}  // namespace polflip
