// The text forms of typed values: what is written, and what any text reads back as.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/value_text.h"

namespace polflip::text {
namespace {

// The word is unsigned but its text is signed two's complement: 2147483647 is the last word
// written without a minus sign, and 2147483648 comes out as -2147483648.
TEST(IntegerText, WritesTheWordAsASignedDecimal) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {42, "42"},
        {4294967295u, "-1"},
        {static_cast<std::uint32_t>(-5), "-5"},
        {2147483647u, "2147483647"},
        {2147483648u, "-2147483648"},
    };
    for (const auto& [word, text] : cases) {
        EXPECT_EQ(FormatInteger(word), text) << word;
        // Parsing has to give back the same 32 bits, so "-1" must return as 4294967295.
        EXPECT_EQ(ParseInteger(FormatInteger(word)), word) << "round trip of " << word;
    }
}

// Leading white space and one sign are accepted, then digits up to the first other character.
// "0x10" therefore stops at the x and gives 0, and in "- 5" the space after the sign leaves no
// digits at all.
TEST(IntegerText, ReadsAsAtoiDoes) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"   42abc", 42}, {"\t\n+7", 7}, {"-1", 4294967295u},          {"abc", 0}, {"", 0}, {"0x10", 0},
        {"- 5", 0},       {"12 34", 12}, {"-2147483648", 2147483648u},
    };
    for (const auto& [text, word] : cases) EXPECT_EQ(ParseInteger(text), word) << '"' << text << '"';
    // Out of range: any 32 bits, but no overflow trap (UBSan runs this natively).
    ParseInteger("99999999999999999999999999");
}

// Exponent form starts below 0.0001 and where six digits can't hold the whole part: 100000 stays
// plain, while 1234567 rounds to 1.23457e+06.
TEST(RealText, WritesSixSignificantDigits) {
    const std::pair<float, const char*> floats[] = {
        {0.1f, "0.1"}, {0.5f, "0.5"},   {1234567.0f, "1.23457e+06"}, {0.0001f, "0.0001"}, {0.00001f, "1e-05"},
        {0.0f, "0"},   {-2.5f, "-2.5"}, {100000.0f, "100000"},
    };
    for (const auto& [value, text] : floats) EXPECT_EQ(FormatFloat(value), text) << value;
    const std::pair<double, const char*> doubles[] = {
        {3.14159265358979, "3.14159"}, {1e300, "1e+300"},          {-1e-300, "-1e-300"},
        {123456.0, "123456"},          {1234567.0, "1.23457e+06"},
    };
    for (const auto& [value, text] : doubles) EXPECT_EQ(FormatDouble(value), text) << value;
}

TEST(RealText, ReadsAsAtofDoes) {
    EXPECT_EQ(ParseReal("1.23457e+06"), 1234570.0);
    // Text keeps six digits, so a round trip may change the value: the 7 of 1234567 is rounded
    // away.
    EXPECT_EQ(static_cast<float>(ParseReal(FormatFloat(1234567.0f))), 1234570.0f);
    EXPECT_EQ(ParseReal("1.23457e+006"), 1234570.0) << "three exponent digits read too";
    EXPECT_EQ(ParseReal("  -0.5xyz"), -0.5);
    EXPECT_EQ(ParseReal("abc"), 0.0);
    EXPECT_EQ(ParseReal(""), 0.0);
    EXPECT_EQ(ParseReal("1e-05"), 1e-05);
}

TEST(ByteText, WritesTwoUpperCaseDigitsPerByte) {
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF, 0x00, 0x9C};
    EXPECT_EQ(FormatBytes(bytes, 3), "01ABFF");
    EXPECT_EQ(FormatBytes(bytes, 5), "01ABFF009C");
    EXPECT_EQ(FormatBytes(bytes, 0), "");
}

// An odd last digit is dropped, so "ABC" gives the single byte AB.
TEST(ByteText, ReadsWholePairsUpToTheMaximumAndNoFurther) {
    struct Case {
        const char* text;
        std::size_t maximum;
        std::size_t count;
        const char* bytes;  // the expected bytes, then the canary 0xCC
    };
    const Case cases[] = {
        {"01ABFF", 10, 3, "\x01\xAB\xFF\xCC"},
        {"01abff", 10, 3, "\x01\xAB\xFF\xCC"},
        {"ABC", 10, 1, "\xAB\xCC"},
        {"01ABFF", 2, 2, "\x01\xAB\xCC"},
        {"", 4, 0, "\xCC"},
        {"01ABFF", 0, 0, "\xCC"},
        // Characters that are no digit still give some digit: 'G' 0, 'z' 3, ' ' 9.
        {"GzG ", 4, 2, "\x03\x09\xCC"},
    };
    for (const Case& c : cases) {
        unsigned char buffer[12];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(ParseBytes(c.text, buffer, c.maximum), c.count) << c.text;
        // Comparing one byte beyond the count includes the canary, which shows that nothing was
        // written past the last byte reported.
        EXPECT_EQ(std::memcmp(buffer, c.bytes, c.count + 1), 0) << c.text;
    }
}

TEST(ByteText, EveryCharacterGivesADigitBelowSixteen) {
    for (int c = 0; c < 256; ++c) {
        // The second digit is zero, so the byte is 16 times the first character's digit. The
        // explicit length of 2 lets the null character be tested too.
        const char pair[2] = {static_cast<char>(c), '0'};
        unsigned char byte = 0;
        ASSERT_EQ(ParseBytes(std::string_view(pair, 2), &byte, 1), 1u);
        // C++ remainders can be negative, hence the added 16: a space is 32 - 55 = -23, remainder
        // -7, digit 9. Lower case works as well: 'a' is 97 - 55 = 42, digit 10.
        const int expected = (c >= '0' && c <= '9') ? c - '0' : ((c - 55) % 16 + 16) % 16;
        EXPECT_EQ(byte, expected * 16) << "character " << c;
    }
}

}  // namespace
}  // namespace polflip::text
