// Every type keyword through the profile-file store, on real files: the system's profile
// functions in the Windows build, ours natively.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "params/parameter_store.h"
#include "temp_folder.h"

namespace polflip {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Saves and loads parameters in section S of a real profile file and compares the file's exact
// bytes and the values read back. Load and Save wrap the store's two functions with a location
// made of the file and section alone, which selects the profile-file store. Tests either save
// first and inspect the text, or write the text themselves to present content that a save would
// not produce. Byte blocks that a load returns are new arrays, which the test must release.
class ProfileStore : public testing::Test {
protected:
    // The count comes from names, so values needs at least as many entries; the tokens in types
    // pair with both by position.
    void Load(const char* types, const std::vector<const char*>& names, const std::vector<void*>& values) {
        LoadParameters(ParameterLocation{file.c_str(), "S"},
                       ParameterList{names.data(), types, values.data(), names.size()});
    }
    int Save(const char* types, const std::vector<const char*>& names, const std::vector<void*>& values) {
        return SaveParameters(ParameterLocation{file.c_str(), "S"},
                              ParameterList{names.data(), types, values.data(), names.size()});
    }

    TempFolder folder;
    // Declared after folder because its initialiser uses it, and members are initialised in order
    // of declaration.
    std::string file = folder.File("preset.ini");
};

TEST_F(ProfileStore, SavesTheFlagsInOrderAndKeepsOtherSectionsAndKeys) {
    // LPolflip is present in Other but not in S. The save must leave the 7 there alone, replace
    // RPolflip where it stands, and add LPolflip at the end of S, before the next section.
    WriteBytes(file, "; presets\r\n[Other]\r\nLPolflip=7\r\n[S]\r\nRPolflip=5\r\nkeep=yes\r\n[Last]\r\nx=1\r\n");
    std::uint32_t left = 1, right = 0;
    EXPECT_EQ(Save("DWORD DWORD", {"LPolflip", "RPolflip"}, {&left, &right}), 1);
    EXPECT_EQ(ReadBytes(file),
              "; presets\r\n[Other]\r\nLPolflip=7\r\n[S]\r\nRPolflip=0\r\nkeep=yes\r\nLPolflip=1\r\n[Last]\r\nx=1\r\n");

    // The starting values differ from the stored ones, so a load that does nothing would fail.
    std::uint32_t loadedLeft = 0, loadedRight = 9;
    Load("DWORD DWORD", {"LPolflip", "RPolflip"}, {&loadedLeft, &loadedRight});
    EXPECT_EQ(loadedLeft, 1u);
    EXPECT_EQ(loadedRight, 0u);
}

TEST_F(ProfileStore, IntegersAreWrittenAsSignedDecimalAndMissingKeysKeepTheirValue) {
    // 4294967295 has the same 32 bits as -1, which is how it appears in the file; loading -1 back
    // into an unsigned value restores 4294967295.
    std::uint32_t big = 4294967295u;
    std::int32_t negative = -5;
    std::uint32_t dword = 7;
    EXPECT_EQ(Save("UINT INT DWORD", {"U", "I", "D"}, {&big, &negative, &dword}), 1);
    EXPECT_EQ(ReadBytes(file), "[S]\r\nU=-1\r\nI=-5\r\nD=7\r\n");

    std::uint32_t u = 0, d = 0, untouched = 42;
    std::int32_t i = 0;
    Load("uint Int dword DWORD", {"U", "I", "D", "Missing"}, {&u, &i, &d, &untouched});
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(untouched, 42u);
}

TEST_F(ProfileStore, AMissingFileChangesNoInteger) {
    std::uint32_t left = 3, right = 0;
    Load("DWORD DWORD", {"LPolflip", "RPolflip"}, {&left, &right});
    EXPECT_EQ(left, 3u);
    EXPECT_EQ(right, 0u);
    EXPECT_FALSE(test::Exists(file)) << "a load creates no file";
}

TEST_F(ProfileStore, FloatsAndDoublesKeepSixSignificantDigits) {
    // 0.1f survives the trip because the text 0.1 reads back as the same float, while the double
    // is cut to 3.14159 for good.
    float f = 0.1f;
    double d = 3.14159265358979;
    Save("FLOAT DOUBLE", {"F", "D"}, {&f, &d});
    EXPECT_EQ(ReadBytes(file), "[S]\r\nF=0.1\r\nD=3.14159\r\n");

    float lf = 0;
    double ld = 0;
    Load("FLOAT DOUBLE", {"F", "D"}, {&lf, &ld});
    EXPECT_EQ(lf, 0.1f);
    EXPECT_EQ(ld, 3.14159);

    // A missing key keeps the value, through the same six digits.
    float mf = 3.14159265f;
    double md = 2.718281828;
    Load("FLOAT DOUBLE", {"NoF", "NoD"}, {&mf, &md});
    EXPECT_EQ(mf, 3.14159f);
    EXPECT_EQ(md, 2.71828);

    // A key that exists but holds no number gives 0 instead of keeping the old value, and a
    // leading number counts up to the first character that does not fit: 12xyz gives 12.
    WriteBytes(file, "[S]\r\nF=abc\r\nD=12xyz\r\n");
    Load("FLOAT DOUBLE", {"F", "D"}, {&lf, &ld});
    EXPECT_EQ(lf, 0.0f);
    EXPECT_EQ(ld, 12.0);
}

TEST_F(ProfileStore, StringsAreSavedWholeAndLoadAtMost1023Characters) {
    std::string longText(2000, 'x');
    // The y lies beyond the 1023 characters that a load returns, so it marks the tail that the
    // file must still contain.
    longText[1500] = 'y';
    std::string shortText = "hello world";
    Save("STRING STRING", {"Long", "Short"}, {&longText, &shortText});
    EXPECT_NE(ReadBytes(file).find("Long=" + longText + "\r\n"), std::string::npos);

    std::string loadedLong = "old", loadedShort = "old", missing = "old";
    Load("STRING STRING STRING", {"Long", "Short", "Missing"}, {&loadedLong, &loadedShort, &missing});
    EXPECT_EQ(loadedLong, longText.substr(0, 1023));
    EXPECT_EQ(loadedShort, "hello world");
    EXPECT_EQ(missing, "") << "a missing string is emptied, not kept";
}

TEST_F(ProfileStore, ByteBlocksRoundTripAsCountAndDataKeys) {
    // The data key holds two hexadecimal digits per byte and then a checksum, the low byte of the
    // sum: 01 + AB + FF = 1AB, so AB follows the three bytes.
    unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    LssBlock curve{3, bytes};
    Save("LSS", {"Curve"}, {&curve});
    EXPECT_EQ(ReadBytes(file), "[S]\r\nSIZE_LSS_Curve=3\r\nDATA_LSS_Curve=01ABFFAB\r\n");

    // The load replaces both fields, so the 99 must not survive; the array it allocates belongs to
    // the caller, who frees it with delete[].
    LssBlock loaded{99, nullptr};
    Load("LSS", {"Curve"}, {&loaded});
    ASSERT_EQ(loaded.byteCount, 3u);
    ASSERT_NE(loaded.bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.bytes), 3), std::string(reinterpret_cast<char*>(bytes), 3));
    delete[] loaded.bytes;

    LssBlock missing{5, nullptr};
    Load("LSS", {"NoSuchBlock"}, {&missing});
    EXPECT_EQ(missing.byteCount, 0u);
    EXPECT_NE(missing.bytes, nullptr) << "a new, empty block";
    // An empty block is still an allocation, so it needs the same delete[].
    delete[] missing.bytes;
}

TEST_F(ProfileStore, ACountThatTheFileCannotHoldLoadsAsAnEmptyBlock) {
    // The data line has five pairs: four bytes and their checksum, 01 + 02 + AB + FF = 1AD, so AD.
    // A count of 4 therefore fits exactly, while the negative and larger counts must give an empty
    // block.
    for (const char* count : {"-1", "-2147483648", "2147483647", "1000000", "4"}) {
        WriteBytes(file, std::string("[S]\r\nSIZE_LSS_B=") + count + "\r\nDATA_LSS_B=0102ABFFAD\r\n");
        LssBlock block{77, nullptr};
        Load("LSS", {"B"}, {&block});
        EXPECT_EQ(block.byteCount, std::string(count) == "4" ? 4u : 0u) << count;
        EXPECT_NE(block.bytes, nullptr) << count;
        delete[] block.bytes;
    }
}

// Data that does not deliver the count's bytes gives an empty block, never one of bytes that
// were not read.
TEST_F(ProfileStore, ABlockWhoseDataDoesNotDeliverItsCountLoadsEmpty) {
    // In the first case a count of 2 takes 01 and 02, whose sum is 03, but the next pair is AB, so
    // the block is refused although the line would be valid for a count of 4.
    const char* cases[] = {
        "SIZE_LSS_B=2\r\nDATA_LSS_B=0102ABFFAD\r\n",     // checksum of other bytes
        "SIZE_LSS_B=4\r\nDATA_LSS_B=0102\r\n",           // too short
        "SIZE_LSS_B=4\r\nDATA_LSS_B=\r\n",               // empty
        "SIZE_LSS_B=4\r\npadding=0000000000000000\r\n",  // missing
        "SIZE_LSS_B=2\r\nDATA_LSS_B=01zz01\r\n",         // no hexadecimal pair
    };
    for (const char* data : cases) {
        WriteBytes(file, std::string("[S]\r\n") + data);
        LssBlock block{77, nullptr};
        Load("LSS", {"B"}, {&block});
        EXPECT_EQ(block.byteCount, 0u) << data;
        EXPECT_NE(block.bytes, nullptr) << data;
        delete[] block.bytes;
    }
    // A refused block B stands before C in the same section and must not affect it. For C, 01 + FF
    // = 100, whose low byte matches the stored 00.
    WriteBytes(file, "[S]\r\nSIZE_LSS_B=2\r\nDATA_LSS_B=0102ABFFAD\r\nSIZE_LSS_C=2\r\nDATA_LSS_C=01FF00\r\n");
    LssBlock good{0, nullptr};
    Load("LSS", {"C"}, {&good});
    ASSERT_EQ(good.byteCount, 2u);
    EXPECT_EQ(good.bytes[0], 0x01);
    EXPECT_EQ(good.bytes[1], 0xFF);
    delete[] good.bytes;
}

// An unknown token still takes its place in the pairing: WORD uses up W, so DWORD goes with D. The
// save skips W without reporting failure.
TEST_F(ProfileStore, TokensThatAreNoKeywordWriteNothingAndLeaveTheirKey) {
    WriteBytes(file, "[S]\r\nW=old\r\n");
    std::uint32_t w = 1, d = 2;
    EXPECT_EQ(Save("WORD DWORD", {"W", "D"}, {&w, &d}), 1);
    EXPECT_EQ(ReadBytes(file), "[S]\r\nW=old\r\nD=2\r\n");
    std::uint32_t loaded = 5;
    Load("WORD", {"W"}, {&loaded});
    EXPECT_EQ(loaded, 5u);
}

}  // namespace
}  // namespace polflip
