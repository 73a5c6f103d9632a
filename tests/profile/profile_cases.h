// Hand-made profile files and calls on them, with the results the system's functions give.
// The same table checks our functions natively and the system's under Wine, and feeds the
// side-by-side comparison.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "profile_steps.h"

namespace polflip::test {

struct ProfileCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at the start
    std::vector<Step> steps;
    std::optional<std::string> after;  // the file as our functions leave it; none: as it was
};

const std::vector<ProfileCase>& HandMadeCases();

inline void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

}  // namespace polflip::test
