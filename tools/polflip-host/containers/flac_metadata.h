// FLAC metadata beyond libsndfile's strings: the input's Vorbis comments as they are (every
// field, the encoder's among them), pictures, application blocks and the cue sheet. libsndfile
// neither reads nor writes these, nor blocks of types the format does not define yet, which
// go over as their bytes; they are copied with libFLAC into the written FLAC file after
// its audio, before the file is checked and put in place.
#pragma once

#include <string>
#include <vector>

namespace polflip::host {

// The metadata kinds of a FLAC file that libsndfile does not see, named as the report names
// them ("the Vorbis comment ISRC", "FLAC pictures", "FLAC metadata blocks of type 9"); none when it is no FLAC file.
std::vector<std::string> FlacKinds(const std::string& path);

// Copies the Vorbis comments (keeping the written file's vendor string, which names what encoded
// it), pictures, application blocks, cue sheet and blocks of undefined types of the FLAC file `from` into the FLAC file
// open for reading and writing on `toFd`, in place. Throws HostError naming `toName` when it cannot. Does nothing when
// `from` has none of them.
void CopyFlacMetadata(const std::string& from, int toFd, const std::string& toName);

}  // namespace polflip::host
