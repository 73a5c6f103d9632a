// Profile files and calls made up from a seed: sections, keys and values from small pools, so
// that names repeat in different letter case, with blanks, quotes, comments, lines without '=',
// mixed line ends, and reads, writes and deletes on them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "profile_steps.h"

namespace polflip::test {

struct GeneratedCase {
    std::string file;
    bool fileExists = true;
    std::vector<Step> steps;
    std::deque<std::string> texts;  // owns the texts that the steps point to; a deque keeps them in place
};

// The same seed gives the same cases on every compiler.
std::vector<GeneratedCase> GenerateCases(std::uint32_t seed, int count);

}  // namespace polflip::test
