// Standard input that libsndfile cannot read as a stream. Its FLAC reader needs to seek, and
// fails on a pipe with "lost sync": such an input is first copied into an unnamed temporary file,
// which disappears with the process whatever happens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace polflip::host {

// Whether the pipe open on `fd` starts with `magic`, looked at without taking it from the pipe;
// false when `fd` is no pipe or ends first.
bool PipeStartsWith(int fd, std::string_view magic);

// Copies everything up to the end of `fd` into an unnamed temporary file (under $TMPDIR, else
// /tmp) and returns that file's descriptor, at its start; `bytes` receives its length. Throws
// HostError naming `name` when it cannot, and the interruption error on Ctrl-C.
int SpoolToTemporary(int fd, const std::string& name, uint64_t& bytes);

}  // namespace polflip::host
