/*
 * Turns one Step into a call on whichever ProfileApi it is given and turns the outcome into text
 * that can be compared. RunStep picks the call, lends it a buffer with marked spare room and
 * prints what came back; FromHex prepares the bytes for struct writes and Escaped makes string
 * buffers printable.
 */
#include "profile_steps.h"

#include <cstdio>
#include <vector>

namespace polflip::test {
namespace {

std::vector<unsigned char> FromHex(const char* text) {
    std::vector<unsigned char> bytes;
    // A null text gives no bytes, and a lone last digit is dropped: "0102F" yields 01 02.
    for (; text && text[0] && text[1]; text += 2) {
        unsigned value = 0;
        std::sscanf(text, "%2x", &value);
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

}  // namespace

std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == 0) {
            // The backslash itself becomes \x5C, so a stored backslash followed by r cannot be
            // mistaken for an escaped CR.
            out += "\\0";
        } else if (c < 32 || c > 126 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string RunStep(ProfileApi& api, const Step& step, const std::string& file) {
    const char* path = file.c_str();
    switch (step.call) {
        case Call::Int:
            return std::to_string(static_cast<std::int32_t>(api.GetInt(step.section, step.key, step.number, path)));
        case Call::String: {
            // The eight spare bytes are not announced to the call; they also give it a real
            // address when the size is 0.
            std::string buffer(static_cast<std::size_t>(step.number) + 8, '#');
            const std::uint32_t length = api.GetString(step.section, step.key, step.text, buffer.data(),
                                                       static_cast<std::uint32_t>(step.number), path);
            // Counts the terminator but stays within the announced size: length 3 with size 4
            // shows four bytes, and size 0 shows none.
            const std::size_t shown = std::min<std::size_t>(length + 1, static_cast<std::size_t>(step.number));
            return std::to_string(length) + "|" + Escaped(buffer.substr(0, shown));
        }
        case Call::Struct: {
            std::vector<unsigned char> block(static_cast<std::size_t>(step.number) + 1, 0xEE);
            const bool ok =
                api.GetStruct(step.section, step.key, block.data(), static_cast<std::uint32_t>(step.number), path);
            std::string out = ok ? "1|" : "0|";
            for (unsigned char b : block) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", b);
                out += hex;
            }
            return out;
        }
        case Call::Write: return api.WriteString(step.section, step.key, step.text, path) ? "1" : "0";
        case Call::WriteStruct: {
            std::vector<unsigned char> bytes = FromHex(step.text);
            bytes.reserve(1);  // an empty block still has an address
            return api.WriteStruct(step.section, step.key, step.text ? bytes.data() : nullptr,
                                   static_cast<std::uint32_t>(step.number), path)
                       ? "1"
                       : "0";
        }
    }
    return "?";
}

}  // namespace polflip::test
