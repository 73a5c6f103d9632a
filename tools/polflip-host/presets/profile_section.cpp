#include "presets/profile_section.h"

#include "platform/posix/atomic_file.h"
#include "stores/profile/profile_text.h"

namespace polflip::host {

namespace {

// A number as the store's integer read takes one: optional sign, then digits.
bool StartsWithNumber(std::string_view value) {
    std::size_t at = 0;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    return at < value.size() && value[at] >= '0' && value[at] <= '9';
}

}  // namespace

std::string ProfileSectionProblem(const std::string& file, const std::string& section) {
    const platform::FileContent content = platform::ReadStoreFile(file.c_str());
    if (content.result != platform::FileResult::Ok) return "";  // the caller reports files it cannot read
    // A UTF-16 file is the store's to read; the host does not judge it.
    if (profile::StartsAsUtf16(content.bytes)) return "";
    if (!profile::Locate(content.bytes, section, nullptr).sectionFound) return "no section [" + section + "]";
    std::string problems;
    for (const char* key : {"LPolflip", "RPolflip"}) {
        const std::optional<std::string_view> value = profile::FindValue(content.bytes, section, key);
        if (value && !StartsWithNumber(*value)) {
            problems += (problems.empty() ? "" : "; ") + std::string(key) + "=" + std::string(*value) +
                        " is not a number (0 passes, 1 flips)";
        }
    }
    return problems;
}

std::string ProfileSectionNameProblem(const std::string& section, const char* refusal) {
    const std::string problem = profile::SectionNameProblem(section);
    return problem.empty() ? "" : "the section name \"" + section + "\" " + refusal + ": " + problem;
}

}  // namespace polflip::host
