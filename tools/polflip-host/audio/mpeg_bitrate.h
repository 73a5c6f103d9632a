// The bitrate an MPEG audio file declares in its frame headers, for reports and for encoding
// an MP3 again at the input's rate.
#pragma once

#include <string>

namespace polflip::host {

// The bitrate in kb/s of the first frame after any ID3v2 tag, when the file is at constant
// bitrate (the next frame agrees, no "Xing" variable-bitrate header); 0 when it is not, or is
// not MPEG audio, or cannot be read.
int DeclaredMpegKilobitsPerSecond(const std::string& path);

}  // namespace polflip::host
