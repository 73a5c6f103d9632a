// Where the samples of a plain file lie, for threads that read and write them with pread and
// pwrite while libsndfile keeps the headers: the input's place from the host's own walk of its
// header, the output's from a walk of the header libsndfile has written for it.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>

#include "containers/container_walk.h"
#include "frames/frame_io.h"

namespace polflip::host {

// Where the input's `frames` frames of `frameBytes` begin in the file open on `fd`: where the
// walk places them, when it declares just as many frames of that size and the file holds them
// all; none otherwise (a pipe, a header without a length, one that disagrees, a file cut short).
std::optional<uint64_t> InputSamplesAt(const ContainerWalk& walk, int fd, uint64_t frames, std::size_t frameBytes);

// Whether libsndfile reads from `input` the very bytes of its first and last frames (up to 64
// of each) that lie at `start` in the file open on `fd`: a second reading of where the walk
// places the samples. libsndfile's position is back at the first frame after it.
bool LibsndfileReadsTheSame(SNDFILE* input, int fd, uint64_t start, uint64_t frames, const FrameForm& form);

// Writes one frame of zeros through libsndfile, so that it lays out the output's header as it
// does at any first write, and gives where that frame landed by a walk of the file open on `fd`.
// None, with libsndfile's position back at the first frame, when the walk finds no such place.
std::optional<uint64_t> BeginOutputSamples(SNDFILE* output, int fd, const FrameForm& form);

// After `frames` frames were written on `fd` from `start`: the last one read back and written
// again through libsndfile at its place, so that libsndfile counts every frame when it finishes
// the file. False when that failed (sf_error tells why, or errno for the read).
bool EndOutputSamples(SNDFILE* output, int fd, uint64_t start, uint64_t frames, const FrameForm& form);

}  // namespace polflip::host
