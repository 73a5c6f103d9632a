// The values of number options: plain decimal numbers ("2", "0.5", "10."), no sign, exponent,
// hex, "inf" or "nan", so that what the user typed is the number used. Each option has a range;
// its lower end says how small a value still means something (see the command table).
#pragma once

#include <string>

namespace polflip::host {

// A value from `low` to `high`. Throws UsageError
// "OPTION needs a number of UNIT from LOW to HIGH, not 'TEXT'".
double DecimalOption(const std::string& option, const std::string& text, const char* unit, double low, double high);

// A whole number from `low` to `high`: decimal digits only.
unsigned CountOption(const std::string& option, const std::string& text, const char* unit, unsigned low, unsigned high);

}  // namespace polflip::host
