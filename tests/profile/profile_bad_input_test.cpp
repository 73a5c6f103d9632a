// Files that no one wrote as a profile: every call gives a defined result and returns.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "profile_steps.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

// The tests write awkward content to a file in a temporary folder and call the profile interface
// on it: reads must give the value or the fallback, and writes must either take effect or leave
// things as they were. ReadString also checks length and terminator on each text it fetches. This
// constant skips or relaxes the checks on exact bytes and refused writes, where the system's
// functions behave differently.
constexpr bool kSystemFunctions = POLFLIP_SYSTEM_PROFILE_FUNCTIONS;

ProfileApi& api = PlatformProfile();

// The returned length does not count the terminator, so it has to be below size and buffer[length]
// has to be the NUL. The default size gives at most 1023 characters.
std::string ReadString(const std::string& file, const char* section, const char* key, std::uint32_t size = 1024) {
    std::string buffer(size, '#');
    const std::uint32_t length = api.GetString(section, key, "default", buffer.data(), size, file.c_str());
    EXPECT_LT(length, size);
    EXPECT_EQ(buffer[length], '\0');
    return buffer.substr(0, length);
}

TEST(ProfileBadInput, BinaryFileWithNulBytes) {
    TempFolder folder;
    const std::string file = folder.File("binary.ini");
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::string bytes(64 * 1024, '\0');
    // About one byte in seven is forced to NUL; the rest can be anything, including line breaks
    // and brackets.
    for (char& c : bytes) c = static_cast<char>(random() % 7 == 0 ? 0 : random());
    // The leading line break ends the last line of noise, so that the section header starts a
    // line.
    bytes += "\r\n[S]\r\nA=5\r\n";
    WriteBytes(file, bytes);

    EXPECT_EQ(api.GetInt("S", "A", 9, file.c_str()), 5u) << "a section after the noise is still found";
    EXPECT_EQ(ReadString(file, "NoSuch", "A"), "default");
    unsigned char block[4];
    EXPECT_FALSE(api.GetStruct("NoSuch", "A", block, sizeof block, file.c_str()));
    EXPECT_TRUE(api.WriteString("S", "B", "6", file.c_str()));
    EXPECT_EQ(api.GetInt("S", "B", 0, file.c_str()), 6u);
    if (!kSystemFunctions) {
        // [S] is the last section, so its new key lands at the very end of the file. Comparing
        // inside EXPECT_TRUE keeps 64 KB of noise out of a failure message.
        EXPECT_TRUE(ReadBytes(file) == bytes + "B=6\r\n") << "the noise is kept byte for byte";
    }
}

TEST(ProfileBadInput, OneLineOfAMegabyte) {
    TempFolder folder;
    const std::string file = folder.File("wide.ini");
    const std::string wide(1 << 20, 'w');
    // The second wide line has no equals sign; the search for After has to get past it.
    WriteBytes(file, "[S]\r\nWide=" + wide + "\r\n" + wide + "\r\nAfter=3\r\n");
    EXPECT_EQ(ReadString(file, "S", "Wide"), wide.substr(0, 1023));
    EXPECT_EQ(api.GetInt("S", "After", 0, file.c_str()), 3u);
    // The key exists, so its text without digits reads as 0; the fallback of 7 is only for a
    // missing key.
    EXPECT_EQ(api.GetInt("S", "Wide", 7, file.c_str()), 0u);
    EXPECT_TRUE(api.WriteString("S", "After", "4", file.c_str()));
    EXPECT_EQ(api.GetInt("S", "After", 0, file.c_str()), 4u);
    EXPECT_EQ(ReadString(file, "S", "Wide"), wide.substr(0, 1023));
}

TEST(ProfileBadInput, AHundredMegabyteFile) {
    TempFolder folder;
    const std::string file = folder.File("huge.ini");
    {
        // The inner block closes the stream, so everything is on file before the first call reads
        // it.
        std::ofstream out(file, std::ios::binary);
        out << "[S]\r\nA=1\r\n";
        const std::string line = "key=" + std::string(94, 'v') + "\r\n";
        // Each line is 4 + 94 + 2 = 100 bytes, so 1048576 of them make 104857600 bytes between the
        // two sections.
        for (int i = 0; i < (100 << 20) / 100; ++i) out << line;
        out << "[T]\r\nB=2\r\n";
    }
    EXPECT_EQ(api.GetInt("T", "B", 0, file.c_str()), 2u);
    EXPECT_TRUE(api.WriteString("S", "A", "5", file.c_str()));
    EXPECT_EQ(api.GetInt("S", "A", 0, file.c_str()), 5u);
    EXPECT_EQ(api.GetInt("T", "B", 0, file.c_str()), 2u);
}

TEST(ProfileBadInput, AFolderIsNoFile) {
    TempFolder folder;
    const std::string path = folder.File("folder.ini");
    std::filesystem::create_directory(path);
    // A folder reads like a missing file: the fallback of 9 comes back.
    EXPECT_EQ(api.GetInt("S", "A", 9, path.c_str()), 9u);
    EXPECT_EQ(ReadString(path, "S", "A"), "default");
    unsigned char block[2];
    EXPECT_FALSE(api.GetStruct("S", "A", block, sizeof block, path.c_str()));
    EXPECT_FALSE(api.WriteString("S", "A", "1", path.c_str()));
    EXPECT_FALSE(api.WriteStruct("S", "A", block, sizeof block, path.c_str()));
    // The refused writes must not have put a file in the folder's place.
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A name with a line break would write lines of its own ("[Other]", "LPolflip=1"); ours refuse
// it. The system's functions write it as it is.
TEST(ProfileBadInput, NamesHoldingALineBreakAreNotWritten) {
    if (kSystemFunctions) GTEST_SKIP() << "the system writes such names as they are";
    TempFolder folder;
    const std::string file = folder.File("names.ini");
    const std::string original = "[S]\r\nA=1\r\n";
    const struct {
        const char *section, *key;
    } cases[] = {
        {"S\r\n[Other]", "A"}, {"New\n[Other]", "A"}, {"S", "A\r\nLPolflip"},
        {"S", "B\nLPolflip"},  {"S", "C\r"},          {"\n", "A"},
    };
    unsigned char block[2] = {1, 2};
    for (const auto& c : cases) {
        WriteBytes(file, original);
        EXPECT_FALSE(api.WriteString(c.section, c.key, "1", file.c_str())) << Escaped(c.section) << Escaped(c.key);
        EXPECT_FALSE(api.WriteStruct(c.section, c.key, block, sizeof block, file.c_str()));
        EXPECT_EQ(ReadBytes(file), original) << Escaped(c.section) << " " << Escaped(c.key);
    }
    EXPECT_FALSE(api.WriteString("S\n[Other]", "A", "1", folder.File("new.ini").c_str()));
    EXPECT_FALSE(Exists(folder.File("new.ini")));
}

// A UTF-16 file is read as bytes (its names do not match 8-bit ones), and ours never append
// 8-bit lines to it, which would leave a file of two encodings. The system's functions keep
// such a file in its encoding.
TEST(ProfileBadInput, AUtf16FileIsNotWritten) {
    if (kSystemFunctions) GTEST_SKIP() << "the system writes UTF-16 files in their encoding";
    TempFolder folder;
    const std::string file = folder.File("wide.ini");
    for (const std::string mark : {"\xFF\xFE", "\xFE\xFF"}) {
        std::string wide = mark;
        for (char c : std::string("[S]\r\nA=1\r\n"))
            wide += mark[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
        WriteBytes(file, wide);
        EXPECT_FALSE(api.WriteString("S", "B", "2", file.c_str()));
        EXPECT_FALSE(api.WriteString("S", "A", nullptr, file.c_str()));
        EXPECT_FALSE(api.WriteString("S", nullptr, nullptr, file.c_str()));
        unsigned char block[1] = {7};
        EXPECT_FALSE(api.WriteStruct("S", "C", block, 1, file.c_str()));
        EXPECT_TRUE(ReadBytes(file) == wide) << "the file is as it was";
    }
}

}  // namespace
}  // namespace polflip::test
