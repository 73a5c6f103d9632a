// A profile file in the form the system's functions under Wine write it back: every section
// and entry as they understood it, blanks trimmed, blank lines dropped, CR LF line ends. Our
// functions keep the lines that a write does not own byte for byte instead, so files are
// compared in this form.
#pragma once

#include <string>
#include <string_view>

namespace polflip::test {

std::string NormalForm(std::string_view file);

}  // namespace polflip::test
