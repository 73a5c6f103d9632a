// Every type keyword in the registry: the stored form of each, the same form read back, and
// never more bytes written into a parameter than its storage holds.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "params/parameter_store.h"
#include "registry_functions.h"

namespace polflip {
namespace {

using test::StoredValue;
using Bytes = std::vector<unsigned char>;

// Writes parameters below a scratch key named after the running test and compares the raw values
// in the registry, so the stored form is checked apart from the store's own loader. Save and Load
// take names, type tokens and pointers that pair up by position. Stored reads back everything in
// the section, and Put plants values of sizes and types that a save would not produce. Load
// targets start with known values, which shows whether a load replaced them or left them alone.
class RegistryBackend : public testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<test::ScratchKey>(reg, test::CurrentTestName());
        section_ = scratch_->Child("Preset");
    }

    // A file name is given along with the root key, yet the values go to the registry: the root
    // key takes precedence.
    ParameterLocation Location() const { return ParameterLocation{"unused.ini", section_.c_str(), HKEY_CURRENT_USER}; }
    int Save(const char* types, std::vector<const char*> names, std::vector<void*> values) {
        return SaveParameters(Location(), ParameterList{names.data(), types, values.data(), names.size()});
    }
    void Load(const char* types, std::vector<const char*> names, std::vector<void*> values) {
        LoadParameters(Location(), ParameterList{names.data(), types, values.data(), names.size()});
    }
    std::map<std::string, StoredValue> Stored() const { return test::ReadValues(reg, section_); }
    void Put(const char* name, DWORD type, const Bytes& data) {
        // ASSERT needs a function that returns void, and on failure it leaves this helper only;
        // the test body goes on.
        ASSERT_EQ(test::WriteValue(reg, section_, name, type, data), ERROR_SUCCESS) << name;
    }

    const test::RegistryFunctions& reg = *test::Registries().front();
    std::unique_ptr<test::ScratchKey> scratch_;
    std::string section_;
};

TEST_F(RegistryBackend, EachTypeHasOneFormOnSaveAndLoad) {
    // Four different bytes in d make the byte order visible: 0x01020304 is stored as 4, 3, 2, 1.
    std::uint32_t u = 0xFFFFFFFFu, d = 0x01020304u;
    std::int32_t i = -2;
    float f = 1.5f;
    double x = -0.1;
    std::string s = "text, \"quoted\"";
    unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    LssBlock lss{3, bytes};
    ASSERT_EQ(Save("UINT DWORD INT FLOAT DOUBLE STRING LSS", {"U", "D", "I", "F", "X", "S", "Curve"},
                   {&u, &d, &i, &f, &x, &s, &lss}),
              1);

    // Copies the bytes of a float or double as they lie in memory, which is the form expected in
    // the registry: no text and no rounding, so -0.1 comes back exactly.
    auto raw = [](const auto& value) {
        Bytes out(sizeof value);
        std::memcpy(out.data(), &value, sizeof value);
        return out;
    };
    // Seven parameters give eight values, because a block is split into a count and its data.
    // Unlike the profile form, the data carries no checksum. The string is stored with its
    // terminating zero, hence size() + 1 bytes.
    const std::map<std::string, StoredValue> expected{
        {"U", {REG_NONE, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {"D", {REG_NONE, {4, 3, 2, 1}}},
        {"I", {REG_NONE, {0xFE, 0xFF, 0xFF, 0xFF}}},
        {"F", {REG_NONE, raw(f)}},
        {"X", {REG_NONE, raw(x)}},
        {"S", {REG_SZ, Bytes(s.c_str(), s.c_str() + s.size() + 1)}},
        {"SIZE_LSS_Curve", {REG_NONE, {3, 0, 0, 0}}},
        {"DATA_LSS_Curve", {REG_BINARY, {0x01, 0xAB, 0xFF}}},
    };
    EXPECT_EQ(Stored(), expected);

    std::uint32_t u2 = 0, d2 = 0;
    std::int32_t i2 = 0;
    float f2 = 0;
    double x2 = 0;
    std::string s2 = "old";
    LssBlock lss2{0, nullptr};
    // Keywords and names are both in lower case here, and even the composed name SIZE_LSS_curve
    // must find SIZE_LSS_Curve.
    Load("uint dword int float double string lss", {"u", "d", "i", "f", "x", "s", "curve"},
         {&u2, &d2, &i2, &f2, &x2, &s2, &lss2});
    EXPECT_EQ(u2, u);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(s2, s);
    ASSERT_EQ(lss2.byteCount, 3u);
    ASSERT_NE(lss2.bytes, nullptr);
    EXPECT_EQ(Bytes(lss2.bytes, lss2.bytes + 3), Bytes(bytes, bytes + 3));
    delete[] lss2.bytes;
}

TEST_F(RegistryBackend, StringsAndBlocksOfEveryLength) {
    // The length 3 is needed: without it the constructor would stop at the inner zero and hold
    // just "a". The 5000 characters are well above the 1023 that a profile file gives back.
    std::string empty, zero("a\0b", 3), big(5000, 'x');
    LssBlock none{0, nullptr};
    ASSERT_EQ(Save("STRING STRING STRING LSS", {"Empty", "Zero", "Big", "None"}, {&empty, &zero, &big, &none}), 1);
    // Empty is not the same for both types: a string still stores its terminating zero, one byte,
    // while a block stores no bytes at all.
    EXPECT_EQ(Stored().at("Empty"), (StoredValue{REG_SZ, {0}}));
    EXPECT_EQ(Stored().at("DATA_LSS_None"), (StoredValue{REG_BINARY, {}}));

    std::string a = "?", b = "?", c = "?";
    unsigned char canary = 0xCC;
    // Points at a byte on the stack, so the load has to replace the pointer and not write through
    // it. The check against &canary must come before delete[], which would be undefined on that
    // byte.
    LssBlock loaded{1, &canary};
    Load("STRING STRING STRING LSS", {"Empty", "Zero", "Big", "None"}, {&a, &b, &c, &loaded});
    EXPECT_EQ(a, empty);
    EXPECT_EQ(b, zero) << "the whole string, zeros inside included";
    EXPECT_EQ(c, big);
    EXPECT_EQ(loaded.byteCount, 0u);
    ASSERT_NE(loaded.bytes, nullptr) << "an empty block is a block";
    EXPECT_NE(loaded.bytes, &canary);
    delete[] loaded.bytes;
}

// Values that do not fit a parameter's storage leave it alone; the integer keywords get what the
// platform hands a 4-byte buffer, which is never more than those 4 bytes.
TEST_F(RegistryBackend, ValuesOfTheWrongSizeNeverOverrunAParameter) {
    // Eight bytes for a 4-byte DWORD, two for an INT, five for a FLOAT and four for a DOUBLE. The
    // first four bytes of F are 1.5 as a float, so a load that cut the value short would show up
    // as 1.5 in place of 2.0.
    Put("D", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8});
    Put("Short", REG_NONE, {0xAA, 0xBB});
    Put("F", REG_NONE, {0, 0, 0xC0, 0x3F, 0});
    Put("X", REG_NONE, {0, 0, 0xC0, 0x3F});
    // The three ways a block can be incomplete: a count of 9 with two bytes of data, a count
    // without data, and data without a count.
    Put("SIZE_LSS_Mismatch", REG_NONE, {9, 0, 0, 0});
    Put("DATA_LSS_Mismatch", REG_BINARY, {1, 2});
    Put("SIZE_LSS_NoData", REG_NONE, {2, 0, 0, 0});
    Put("DATA_LSS_NoSize", REG_BINARY, {1, 2});

    // The canary lies directly behind the value, so copying all eight bytes of D to its address
    // would change it.
    struct Guarded {
        std::uint32_t value;
        std::uint32_t canary;
    } d{0x11111111u, 0xCCCCCCCCu}, shortValue{0x11223344u, 0xCCCCCCCCu};
    float f = 2.0f;
    double x = 3.0;
    unsigned char mine = 0;
    LssBlock mismatch{1, &mine}, noData{1, &mine}, noSize{1, &mine};
    Load("DWORD INT FLOAT DOUBLE LSS LSS LSS", {"D", "Short", "F", "X", "Mismatch", "NoData", "NoSize"},
         {&d, &shortValue, &f, &x, &mismatch, &noData, &noSize});
    EXPECT_EQ(d.value, 0x11111111u) << "a longer value hands over nothing";
    // In memory 0x11223344 is 44 33 22 11. The stored AA BB replaces the first two bytes, which
    // leaves AA BB 22 11, or 0x1122BBAA.
    EXPECT_EQ(shortValue.value, 0x1122BBAAu) << "a shorter value fills the first bytes";
    EXPECT_EQ(d.canary, 0xCCCCCCCCu);
    EXPECT_EQ(shortValue.canary, 0xCCCCCCCCu);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(x, 3.0);
    // A block that cannot be loaded keeps its old count and pointer, where the profile store would
    // hand out a new empty one. The pointer still leads to a local variable, so there is nothing
    // to release.
    for (const LssBlock* block : {&mismatch, &noData, &noSize}) {
        EXPECT_EQ(block->byteCount, 1u);
        EXPECT_EQ(block->bytes, &mine);
    }
}

TEST_F(RegistryBackend, TokensThatAreNoKeywordTouchNothing) {
    Put("Skipped", REG_SZ, {'k', 0});
    std::uint32_t a = 1, skipped = 2, b = 3;
    // The two spaces enclose an empty token, which counts: the tokens are DWORD, nothing, DWORD2
    // and DWORD, one for each of the four names. If the empty one were dropped, the last DWORD
    // would pair with Skipped and overwrite it.
    ASSERT_EQ(Save("DWORD  DWORD2 DWORD", {"A", "Empty", "Skipped", "B"}, {&a, &skipped, &skipped, &b}), 1);
    const std::map<std::string, StoredValue> expected{
        {"A", {REG_NONE, {1, 0, 0, 0}}}, {"B", {REG_NONE, {3, 0, 0, 0}}}, {"Skipped", {REG_SZ, {'k', 0}}}};
    EXPECT_EQ(Stored(), expected);
    // A exists and holds 1, so the 2 that remains shows that the unknown keyword stopped the load,
    // not a missing value.
    Load("WORD", {"A"}, {&skipped});
    EXPECT_EQ(skipped, 2u);
}

}  // namespace
}  // namespace polflip
