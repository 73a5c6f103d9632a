// The store's text: the registry export form, byte for byte where we write it, and what the
// platform's export tool writes, read back.
#include <gtest/gtest.h>

#include <string>

#include "stores/registry/registry_text.h"

namespace polflip::registry {
namespace {

using Bytes = std::vector<unsigned char>;

// A refused text is recorded as a failure but does not stop the caller, which goes on with the
// document as the parser left it.
Document Parsed(std::string_view text) {
    Document document;
    std::size_t line = 0;
    EXPECT_TRUE(ParseRegistryText(text, document, &line)) << "line " << line;
    return document;
}

// Builds little-endian UTF-16 by giving each byte a zero high byte. That also holds above ASCII:
// \xE9 becomes U+00E9, because the first 256 code points match Latin-1.
std::string Utf16(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Only the deepest key is created, yet each parent below the root gets a section of its own.
// Values come out ordered by name rather than in the order they were set, with the empty name
// first, written as @.
TEST(RegistryText, WritesTheExportFormByteForByte) {
    Document document;
    Key& key = document.Create("HKEY_CURRENT_USER\\Software\\Host\\Preset");
    Document::SetValue(key, {"LPolflip", kTypeNone, {1, 0, 0, 0}});
    Document::SetValue(key, {"RPolflip", kTypeNone, {0, 0, 0, 0}});
    // Stored low byte first, but written as a number: 2A 00 00 00 becomes 0000002a.
    Document::SetValue(key, {"Count", kTypeDword, {0x2A, 0, 0, 0}});
    // The closing zero is implied by the quoted form and not written. Quotes and backslashes are
    // escaped in names and data alike.
    Document::SetValue(key, {"Say \"hi\"", kTypeString, {'C', ':', '\\', 'x', 0}});
    Document::SetValue(key, {"", kTypeBinary, {0xAB}});
    EXPECT_EQ(SerializeRegistryText(document),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Host]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Host\\Preset]\r\n"
              "@=hex:ab\r\n"
              "\"Count\"=dword:0000002a\r\n"
              "\"LPolflip\"=hex(0):01,00,00,00\r\n"
              "\"RPolflip\"=hex(0):00,00,00,00\r\n"
              "\"Say \\\"hi\\\"\"=\"C:\\\\x\"\r\n"
              "\r\n");
}

// Whatever a value holds comes back with the same type number and bytes.
TEST(RegistryText, EveryValueComesBackAsItWent) {
    Bytes longData;
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. At three characters a byte, 300 bytes
    // far exceed one line of 80.
    for (int i = 0; i < 300; ++i) longData.push_back(static_cast<unsigned char>(i * 7));
    // Many of these would change in the plain forms: dword: always reads back as four bytes, and a
    // quoted string gains a closing zero. Such values have to be written as hex with their type
    // number.
    const Value values[] = {
        {"empty none", kTypeNone, {}},
        {"three-byte dword", kTypeDword, {1, 2, 3}},
        {"unterminated string", kTypeString, {'a', 'b'}},
        {"string with zero inside", kTypeString, {'a', 0, 'b', 0}},
        {"string with line end", kTypeString, {'a', '\r', '\n', 0}},
        {"empty string", kTypeString, {}},
        {"high bytes", kTypeString, {0xE9, 0x80, 0x9F, 0}},
        {"expand", kTypeExpandString, {'%', 'P', '%', 0}},
        {"multi", kTypeMultiString, {'a', 0, 'b', 0, 0}},
        {"long", kTypeBinary, longData},
        {"type 0x12345", 0x12345, {9}},
        {"[brackets] and ;semicolon", kTypeNone, {1}},
        {"back\\slash\\", kTypeNone, {2}},
    };
    Document document;
    Key& key = document.Create("HKEY_LOCAL_MACHINE\\Software\\Odd [name]");
    for (const Value& value : values) Document::SetValue(key, value);
    // A key without values has to survive the round trip too.
    document.Create("HKEY_CURRENT_USER\\Empty");
    const std::string text = SerializeRegistryText(document);
    EXPECT_EQ(Parsed(text), document) << text;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 80u) << "long data is continued on further lines";
    }
}

// As the platform's export tool writes: UTF-16 with a byte-order mark, string data in UTF-16.
TEST(RegistryText, ReadsTheUtf16ExportOfThePlatformsTool) {
    const std::string text = Utf16(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\PfExport]\r\n"
        "\"LPolflip\"=hex(0):01,00,00,00\r\n"
        "\"Exp\"=hex(2):25,00,58,00,25,00,00,00\r\n"
        "\"Text\"=\"caf\xE9\"\r\n"
        "\"Long\"=hex:01,02,03,\\\r\n"
        "  04,05\r\n\r\n");
    const Document document = Parsed(text);
    // Looked up in lower case, so this also shows that key names match regardless of case.
    const Key* key = document.Find("hkey_current_user\\software\\pfexport");
    ASSERT_NE(key, nullptr);
    // The order ignores case: "Long" precedes "LPolflip" because o sorts before p, while by raw
    // bytes the capital P would come first. The UTF-16 data of "Exp" shrinks from eight bytes to
    // four, its closing zero included.
    EXPECT_EQ(key->values, (std::vector<Value>{
                               {"Exp", kTypeExpandString, {'%', 'X', '%', 0}},
                               {"Long", kTypeBinary, {1, 2, 3, 4, 5}},
                               {"LPolflip", kTypeNone, {1, 0, 0, 0}},
                               {"Text", kTypeString, {'c', 'a', 'f', 0xE9, 0}},
                           }));

    // Characters beyond the 8-bit code page: the euro sign has a byte there, others become '?'.
    std::string euro = Utf16("REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"s\"=\"..\"\r\n");
    // The last quote closes the string, and the two dots before it take four bytes, so this is the
    // offset of the first dot. The explicit length keeps the zero byte in the search text.
    const std::size_t quote = euro.rfind(std::string("\"\0", 2)) - 4;
    euro.replace(quote, 4, std::string("\xAC\x20\x00\x4E", 4));  // U+20AC, U+4E00
    const Document symbols = Parsed(euro);
    ASSERT_NE(symbols.Find("HKEY_CURRENT_USER\\X"), nullptr);
    EXPECT_EQ(symbols.Find("HKEY_CURRENT_USER\\X")->values[0].data, (Bytes{0x80, '?', 0}));
}

TEST(RegistryText, ReadsHandWrittenText) {
    // Covers what a person may type: a UTF-8 byte-order mark, bare line feeds, blanks around the
    // equals sign, a short dword and a tab before continued data. "=-" deletes a value and "[-" a
    // key, each undoing an earlier line.
    const Document document = Parsed(
        "\xEF\xBB\xBFREGEDIT4\n"
        "; a comment\n"
        "[HKEY_CURRENT_USER\\A\\B]\n"
        "  \"x\" = dword:1\n"
        "\"gone\"=hex:01\n"
        "\"gone\"=-\n"
        "[HKEY_CURRENT_USER\\A\\Old]\n"
        "[-HKEY_CURRENT_USER\\A\\Old]\n"
        "[HKEY_CURRENT_USER\\a\\b]\n"
        "\"y\"=hex(4):02,00,\\\n"
        "\t00,00\n");
    const Key* key = document.Find("HKEY_CURRENT_USER\\A\\B");
    ASSERT_NE(key, nullptr);
    // Both values share one key, since [..\a\b] reopens A\B in another case. dword:1 is padded to
    // four bytes, and hex(4) is the dword type given as raw bytes, low byte first.
    EXPECT_EQ(key->values, (std::vector<Value>{{"x", kTypeDword, {1, 0, 0, 0}}, {"y", kTypeDword, {2, 0, 0, 0}}}));
    EXPECT_TRUE(document.Exists("HKEY_CURRENT_USER\\A")) << "a parent that is not listed still exists";
    EXPECT_FALSE(document.Exists("HKEY_CURRENT_USER\\A\\Old"));
}

// The header is required only once there is something other than line ends; case 0 of the next
// test shows a key without one being refused.
TEST(RegistryText, EmptyTextIsAnEmptyRegistry) {
    EXPECT_TRUE(Parsed("").Keys().empty());
    EXPECT_TRUE(Parsed("\r\n\n").Keys().empty());
}

TEST(RegistryText, RefusesWhatIsNoRegistryExport) {
    // Lines count from 1. Case 18 is reported at the line with the dangling backslash, not after
    // it. In case 19 the deletion leaves no key open, so the value is refused just as in case 2,
    // where no key was named.
    const struct {
        const char* text;
        std::size_t line;
    } cases[] = {
        /* 0 */ {"[HKEY_CURRENT_USER\\X]\n", 1},
        /* 1 */ {"Windows Registry Editor Version 4.00\n", 1},
        /* 2 */ {"REGEDIT4\n\"v\"=dword:1\n", 2},
        /* 3 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X\n", 2},
        /* 4 */ {"REGEDIT4\n[]\n", 2},
        /* 5 */ {"REGEDIT4\n[\\HKEY_CURRENT_USER]\n", 2},
        /* 6 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\\\X]\n", 2},
        /* 7 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=dword:123456789\n", 3},
        /* 8 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=dword:\n", 3},
        /* 9 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=hex:1g\n", 3},
        /* 10 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=hex:123\n", 3},
        /* 11 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=hex:01,,02\n", 3},
        /* 12 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=hex(x):01\n", 3},
        /* 13 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v=\"x\"\n", 3},
        /* 14 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=\"x\" trailing\n", 3},
        /* 15 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=\n", 3},
        /* 16 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=word:1\n", 3},
        /* 17 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\nv=dword:1\n", 3},
        /* 18 */ {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"v\"=hex:01,\\\n", 3},
        /* 19 */ {"REGEDIT4\n[-HKEY_CURRENT_USER\\X]\n\"v\"=dword:1\n", 3},
        /* 20: UTF-16 that ends inside a character */ {"\xFF\xFER", 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Document document;
        // Gives the document content to lose. Cases 7 to 18 name key X on a good line before the
        // bad one, so a parser that applied lines as it went would leave X behind and fail the
        // comparison with the copy.
        Document::SetValue(document.Create("HKEY_CURRENT_USER\\Kept"), {"k", kTypeNone, {1}});
        const Document before = document;
        std::size_t line = 0;
        EXPECT_FALSE(ParseRegistryText(cases[i].text, document, &line)) << "case " << i;
        EXPECT_EQ(line, cases[i].line) << "case " << i;
        EXPECT_EQ(document, before) << "case " << i << ": a refused text changes nothing";
    }
}

}  // namespace
}  // namespace polflip::registry
