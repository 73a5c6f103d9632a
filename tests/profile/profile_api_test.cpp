// The profile functions under their Win32 names on hand-made files: natively our own, in the
// Windows build the system's (which shows that the table holds for them).
#include <gtest/gtest.h>

#include <string>

#include "profile_cases.h"
#include "profile_normal_form.h"
#include "profile_steps.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

// Set by the build: the system's functions (they write files back in their own form) or ours.
constexpr bool kSystemFunctions = POLFLIP_SYSTEM_PROFILE_FUNCTIONS;

// Each row of the table becomes a test of its own, with its own folder.
class HandMadeFile : public testing::TestWithParam<ProfileCase> {};

TEST_P(HandMadeFile, GivesTheResultsOfTheTable) {
    const ProfileCase& c = GetParam();
    TempFolder folder;
    const std::string file = folder.File("case.ini");
    if (c.file) WriteBytes(file, *c.file);
    // The steps share one file and run in order, so a later step sees what an earlier one wrote.
    for (const Step& step : c.steps) {
        EXPECT_EQ(RunStep(PlatformProfile(), step, file), step.expected)
            << "section " << (step.section ? step.section : "(null)") << ", key " << (step.key ? step.key : "(null)");
    }
    // A row without an after text expects the starting file back; if it has neither, the file must
    // still not exist at the end.
    const std::optional<std::string> expected = c.after ? c.after : c.file;
    ASSERT_EQ(Exists(file), expected.has_value());
    if (!expected) return;
    if (kSystemFunctions) {
        EXPECT_EQ(Escaped(NormalForm(ReadBytes(file))), Escaped(NormalForm(*expected)));
    } else {
        EXPECT_EQ(Escaped(ReadBytes(file)), Escaped(*expected));
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Profile, HandMadeFile, testing::ValuesIn(HandMadeCases()),
                         [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(ProfileText, LongValuesAreCutTo1023CharactersAndTerminated) {
    TempFolder folder;
    const std::string file = folder.File("long.ini");
    const std::string value(2000, 'v');
    ASSERT_TRUE(PlatformProfile().WriteString("S", "Long", value.c_str(), file.c_str()));
    EXPECT_NE(ReadBytes(file).find(value), std::string::npos) << "the whole text is written";
    // The buffer is larger than the size passed below, so that a write past index 1023 lands on a
    // '#' and shows.
    std::string buffer(1100, '#');
    EXPECT_EQ(PlatformProfile().GetString("S", "Long", "", buffer.data(), 1024, file.c_str()), 1023u);
    EXPECT_EQ(buffer.substr(0, 1023), value.substr(0, 1023));
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#') << "nothing past the buffer";
}

TEST(ProfileText, BlanksAroundValuesAreTabSpaceAndControlZButNoOtherControl) {
    TempFolder folder;
    const std::string file = folder.File("blanks.ini");
    std::string text = "[S]\n";
    for (int c = 1; c < 32; ++c) {
        if (c == '\n' || c == '\r') continue;
        text += "k" + std::to_string(c) + "=" + static_cast<char>(c) + "v" + static_cast<char>(c) + "\n";
    }
    WriteBytes(file, text);
    for (int c = 1; c < 32; ++c) {
        if (c == '\n' || c == '\r') continue;
        const bool blank = (c >= 9 && c <= 12) || c == 26;
        const std::string key = "k" + std::to_string(c);
        char buffer[16];
        PlatformProfile().GetString("S", key.c_str(), "", buffer, sizeof buffer, file.c_str());
        const std::string expected =
            blank ? std::string("v") : std::string{static_cast<char>(c), 'v', static_cast<char>(c)};
        EXPECT_EQ(std::string(buffer), expected) << "byte " << c;
    }
}

}  // namespace
}  // namespace polflip::test
