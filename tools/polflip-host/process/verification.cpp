/*
 * Turns the counts gathered per channel and the state of the written file into a pass or fail, a
 * short reason and a printable report. The counting is finished before anything here runs, and
 * these methods only read it. The verdict weighs channel mismatches and file state alike, so
 * either one is enough to fail the output.
 */
#include "process/verification.h"

namespace polflip::host {

// NotRead and Streamed pass here: a file that could not be compared is not held against the
// output.
bool Verification::ok() const {
    for (const ChannelCheck& c : channels)
        if (c.mismatches) return false;
    return written != WrittenFile::Differs && written != WrittenFile::HeaderDiffers;
}

// Meaningful only once ok() has returned false, since the last text is returned without looking at
// the channels. When both file and channels are wrong, the file is named.
const char* Verification::FailureText() const {
    if (written == WrittenFile::Differs) return "the written file does not read back as the samples written";
    if (written == WrittenFile::HeaderDiffers) return "the written file's header does not say what was written";
    return "the plug-in's output is not what its flags ask for";
}

std::vector<std::string> Verification::Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelCheck& c = channels[i];
        std::string line = ChannelName(i, channels.size()) + ": " + (c.flipped ? "flipped, " : "not flipped, ");
        // Mismatches are tested first, so a lossy output that received wrong samples is never
        // described as exact.
        if (c.mismatches) {
            line += "NOT the exact " + std::string(c.flipped ? "negation" : "copy") + " of the input" +
                    (c.delay ? " delayed by " + std::to_string(c.delay) + " frames" : std::string()) + ": " +
                    std::to_string(c.mismatches) + " of " + std::to_string(c.samples) + " samples differ";
        } else if (!lossyEncoder.empty()) {
            // The encoder keeps no sample exactly: only what it was handed can be said to be.
            line += std::string(c.flipped ? "the exact negation" : "the exact samples") + " of the input went to the " +
                    lossyEncoder + " encoder (" + std::to_string(c.samples) +
                    " samples); re-encoded, so the file holds them only approximately";
        } else {
            line += "exact " + std::string(c.flipped ? "negation" : "copy") + " of the input" +
                    (c.delay ? " delayed by " + std::to_string(c.delay) + " frames" : std::string()) + " (" +
                    std::to_string(c.samples) + " samples)";
        }
        // Reported but not counted by ok(). With 16 bits, negating -32768 would need 32768, one
        // past the largest value, so 32767 is stored.
        if (c.raised) {
            line += "; " + std::to_string(c.raised) + " at the most negative " + std::to_string(format.bits) +
                    "-bit value became the largest positive one, which has no exact twin";
        }
        lines.push_back(line);
    }
    if (written == WrittenFile::Same) lines.push_back("read back: the written file holds exactly these samples");
    if (written == WrittenFile::Differs)
        lines.push_back("read back: the written file does NOT hold the samples written: libsndfile's " + outputFormat +
                        " writer changed them");
    // A frame holds one sample per channel, so the first channel's sample count serves as the
    // frame count.
    if (written == WrittenFile::HeaderAgrees)
        lines.push_back("header checked: the written file says " +
                        std::to_string(channels.empty() ? 0 : channels[0].samples) + " frames of " + outputFormat +
                        ", as written; plain samples, written as computed (not read back)");
    if (written == WrittenFile::HeaderDiffers)
        lines.push_back("header checked: the written file's header does NOT say what was written: it says " +
                        headerProblem);
    if (written == WrittenFile::Streamed) lines.push_back("streamed: the output cannot be read back to check it");
    return lines;
}

}  // namespace polflip::host
