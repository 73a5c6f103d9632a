// A cross-check of what libsndfile reports against the container's own header (our walk of
// it): how the samples are coded, their channels and rate. libsndfile reads some headers
// otherwise (a W64 file in the extensible form with float samples is read as integers), and
// processing such a file would turn its samples into noise.
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>

#include "containers/container_walk.h"

namespace polflip::host {

// What a walked header says otherwise than `info`, the first thing that differs: e.g. says
// "32-bit IEEE float (format code 3)", reads "32-bit PCM".
struct HeaderMismatch {
    std::string says;
    std::string reads;
};
std::optional<HeaderMismatch> CompareHeader(const ContainerWalk& walk, const SF_INFO& info);

// Empty when the walked header agrees with `info` or has nothing to check; else what
// disagrees, in words, with the refusal.
std::string HeaderDisagreement(const ContainerWalk& walk, const SF_INFO& info);

}  // namespace polflip::host
