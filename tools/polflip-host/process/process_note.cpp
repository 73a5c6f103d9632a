/*
 * Turns the notes gathered while a file is processed into English, and sorts those that warn from
 * those that merely inform. A note travels as a variant of small structs holding facts such as
 * counts, names and kinds; its wording is made here, apart from the few that bring their text
 * along. NoteText picks the wording by the type held, and IsWarning looks at that type alone.
 * Neither keeps state, so they may be called in any order; the batch asks IsWarning first, to
 * choose the stream and prefix, then prints the text.
 */
#include "process/process_note.h"

namespace polflip::host {

namespace {

// One overload per alternative of Note: std::visit needs a result for each, so a new kind of note
// without wording here does not compile.
struct Words {
    std::string operator()(const PassesUnchanged& n) const {
        switch (n.why) {
            case PassesUnchanged::Why::ManyChannels:
                return std::to_string(n.channels) +
                       " channels: the plug-in flips mono and stereo audio only, so the file passes unchanged";
            case PassesUnchanged::Why::MonoRightOnly:
                return "mono file: only the left flag applies to it, so it passes unchanged";
            // Leaves the switch for the return below it, which also serves a value outside the
            // enumerators, so no path ends without a string.
            case PassesUnchanged::Why::NoChannelFlipped: break;
        }
        return "neither channel is flipped (left pass, right pass), so the file passes unchanged";
    }
    std::string operator()(const FormatChosen& n) const { return n.text; }
    std::string operator()(const InputEndedEarly& n) const {
        return "the input ended after " + std::to_string(n.frames) + " of the " + std::to_string(n.announced) +
               " frames its header announces";
    }
    std::string operator()(const EncodedBitrate& n) const {
        // A declared rate is stated flatly, as "128 kb/s"; a measured one is hedged at both ends,
        // as "about 128 kb/s on average".
        return "the " + n.encoder + " file is " + (n.declared ? "" : "about ") + std::to_string(n.kilobitsPerSecond) +
               " kb/s" + (n.declared ? "" : " on average");
    }
    std::string operator()(const EncodedLength& n) const {
        return "the " + n.encoder + " encoder wrote " + std::to_string(n.written) + " frames for the " +
               std::to_string(n.input) + " of the input (" +
               (n.written > n.input ? "it fills its last block" : "it drops a partial block") + ")";
    }
    std::string operator()(const LossyInput& n) const {
        return "input was " + n.coding + ": the output is the flip of the decoded audio, not of the " + n.coding +
               " bits";
    }
    std::string operator()(const FormatAgainstName& n) const { return n.text; }
    std::string operator()(const InputCutShort& n) const { return n.text; }
    std::string operator()(const FlacMetadataNotRead&) const {
        return "pictures and Vorbis comments beyond the common strings of a FLAC read from standard input or a pipe "
               "are not carried (give a regular file by its name to keep them)";
    }
    std::string operator()(const ChunksNotRead& n) const {
        return "chunks of a " + n.container +
               " read from standard input or a pipe that come after its audio are "
               "not read and not carried (give a regular file by its name to keep them)";
    }
    std::string operator()(const InputSpooled& n) const {
        return "standard input is " + n.format +
               ", which libsndfile reads only from a file: it was held in a temporary file (" +
               std::to_string(n.bytes) + " bytes) first";
    }
    std::string operator()(const MetadataNotKept& n) const {
        return n.kind + " of the input not kept: libsndfile does not write it into " + n.container + " files";
    }
    std::string operator()(const LinksBroken& n) const {
        // Cannot wrap below zero: CommitOutput adds this note only for a link count above 1. With
        // 2 names the text runs "the other keeps", with 3 "the other 2 keep".
        const uint64_t others = n.names - 1;
        std::string text = n.name + " had " + std::to_string(n.names) + " names; the other";
        if (others == 1) text += " keeps";
        else text += ' ' + std::to_string(others) + " keep";
        return text + " the old audio (--keep-links writes into the file that all its names share)";
    }
};

}  // namespace

bool IsWarning(const Note& note) {
    // Unlike the wording, this list is not enforced by the compiler: a kind left out of it counts
    // as a plain note.
    return std::holds_alternative<MetadataNotKept>(note) || std::holds_alternative<FormatAgainstName>(note) ||
           std::holds_alternative<InputCutShort>(note) || std::holds_alternative<FlacMetadataNotRead>(note) ||
           std::holds_alternative<ChunksNotRead>(note) || std::holds_alternative<LinksBroken>(note);
}

std::string NoteText(const Note& note) { return std::visit(Words{}, note); }

}  // namespace polflip::host
