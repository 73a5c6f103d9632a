/*
 * Labels a zero-based channel index for people, counting from one: index 2 of 6 gives "channel 3".
 */
#include "audio/channel_name.h"

namespace polflip::host {

std::string ChannelName(std::size_t channel, std::size_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return channel == 0 ? "left" : "right";
    return "channel " + std::to_string(channel + 1);
}

}  // namespace polflip::host
