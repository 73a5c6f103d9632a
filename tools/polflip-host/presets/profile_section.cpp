#include "presets/profile_section.h"

#include <strings.h>

#include <cctype>
#include <fstream>

namespace polflip::host {

namespace {

std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// A number as the store's integer read takes one: optional sign, then digits.
bool StartsWithNumber(const std::string& value) {
    std::size_t at = 0;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    return at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]));
}

}  // namespace

std::string ProfileSectionProblem(const std::string& file, const std::string& section) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "";  // the caller reports files it cannot read
    std::string line;
    bool inSection = false, found = false;
    std::string problems;
    for (bool first = true; std::getline(in, line); first = false) {
        // A UTF-16 file is the store's to read; the host does not judge it.
        if (first && line.size() >= 2 && (unsigned char)line[0] == 0xFF && (unsigned char)line[1] == 0xFE) return "";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            const std::size_t close = text.find(']');
            const std::string name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = strcasecmp(name.c_str(), Trim(section).c_str()) == 0;
            found |= inSection;
            continue;
        }
        if (!inSection) continue;
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
        if ((strcasecmp(key.c_str(), "LPolflip") == 0 || strcasecmp(key.c_str(), "RPolflip") == 0) &&
            !StartsWithNumber(value))
            problems += (problems.empty() ? "" : "; ") + key + "=" + value + " is not a number (0 passes, 1 flips)";
    }
    if (!found) return "no section [" + section + "]";
    return problems;
}

}  // namespace polflip::host
