#include "cli/number_option.h"

#include <cstdio>
#include <cstdlib>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

// Digits with at most one point, and at least one digit.
bool PlainDecimal(const std::string& text, bool point) {
    bool digit = false, pointSeen = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && point && !pointSeen) pointSeen = true;
        else return false;
    }
    return digit;
}

// A bound as the user would type it: 0.1, 1000, 1000000000000 (never 1e+12).
std::string Plain(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string plain = text;
    plain.erase(plain.find_last_not_of('0') + 1);
    if (plain.back() == '.') plain.pop_back();
    return plain;
}

[[noreturn]] void Refuse(const std::string& option, const std::string& text, const char* unit, double low,
                         double high) {
    throw UsageError(option + " needs a number of " + unit + " from " + Plain(low) + " to " + Plain(high) + ", not '" +
                     text + "'");
}

}  // namespace

double DecimalOption(const std::string& option, const std::string& text, const char* unit, double low, double high) {
    if (!PlainDecimal(text, true)) Refuse(option, text, unit, low, high);
    // Digits and a point only; the program keeps the "C" locale, whose decimal point is '.'.
    const double value = std::strtod(text.c_str(), nullptr);
    if (value < low || value > high) Refuse(option, text, unit, low, high);
    return value;
}

unsigned CountOption(const std::string& option, const std::string& text, const char* unit, unsigned low,
                     unsigned high) {
    if (!PlainDecimal(text, false)) Refuse(option, text, unit, low, high);
    // Too many digits saturate above any `high`.
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < low || value > high) Refuse(option, text, unit, low, high);
    return unsigned(value);
}

}  // namespace polflip::host
