// What the plug-in's profile-file store would load from a section, looked at by the host first
// through the library's own profile model: the store reads a missing section as "left pass,
// right pass" and a value that is not a number as 0, and a user who asked for a preset means
// one that is there.
#pragma once

#include <string>

namespace polflip::host {

// Empty when the section exists and its flag values are numbers; else what is wrong, in words.
std::string ProfileSectionProblem(const std::string& file, const std::string& section);

// Empty when a section of that name reads back as written; else why not, in words, after
// `refusal` ("cannot be saved").
std::string ProfileSectionNameProblem(const std::string& section, const char* refusal);

}  // namespace polflip::host
