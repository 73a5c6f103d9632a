/*
 * Turns the per-channel counters of a verification into a pass or fail answer and readable report
 * lines; both go by the mismatch count of each channel.
 */
#include "verification.h"

namespace polflip::host {

// Channel indexes start at zero but printed numbers start at one, so index 2 of 6 gives "channel
// 3".
std::string ChannelName(std::size_t channel, std::size_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return channel == 0 ? "left" : "right";
    return "channel " + std::to_string(channel + 1);
}

// Raised samples do not fail the check, and neither the read-back result nor a lossy encoder is
// consulted here. With no channels the answer is true.
bool Verification::ok() const {
    for (const ChannelCheck& c : channels)
        if (c.mismatches) return false;
    return true;
}

std::vector<std::string> Verification::Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelCheck& c = channels[i];
        std::string line = ChannelName(i, channels.size()) + ": " + (c.flipped ? "flipped, " : "not flipped, ");
        if (c.mismatches) {
            line += "NOT the exact " + std::string(c.flipped ? "negation" : "copy") + " of the input: " +
                    std::to_string(c.mismatches) + " of " + std::to_string(c.samples) + " samples differ";
        } else {
            line += "exact " + std::string(c.flipped ? "negation" : "copy") + " of the input (" +
                    std::to_string(c.samples) + " samples)";
        }
        // Added after either outcome. In 16 bits, -32768 would negate to 32768, which does not
        // fit, so 32767 stands in.
        if (c.raised) {
            line += "; " + std::to_string(c.raised) + " at the most negative " + std::to_string(format.bits) +
                    "-bit value became the largest positive one, which has no exact twin";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace polflip::host
