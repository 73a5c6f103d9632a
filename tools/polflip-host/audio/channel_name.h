// How reports and plots name a channel.
#pragma once

#include <cstddef>
#include <string>

namespace polflip::host {

// "left", "right" for the first two of a stereo file, "mono", else "channel N".
std::string ChannelName(std::size_t channel, std::size_t channels);

}  // namespace polflip::host
