/*
 * Turns registry export text into a Document and back. On reading, the bytes are first brought to
 * 8-bit text, then a line parser applies key and value lines to a fresh Document, which reaches
 * the caller only once the whole text has parsed. On writing, the keys are walked in document
 * order and each value takes the quoted, dword or hex form that gives back its type and bytes.
 * String data is 8-bit in the Document, so in UTF-16 files the hex lists of string types are
 * narrowed on reading and widened on writing.
 */
#include "registry_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "ansi_codepage.h"

namespace polflip::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Accepted on reading only, and without effect on the decoding: the byte-order mark alone decides
// whether string data is UTF-16.
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::size_t kLineWidth = 80;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The types whose hex data changes width with the file's form; the bytes of other types are kept
// as they are.
bool IsStringType(std::uint32_t type) {
    return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString;
}

// The file as 8-bit text; `wide` tells that it was UTF-16, whose string data is UTF-16 too.
std::optional<std::string> Decode(std::string_view bytes, bool& wide, bool& lossy) {
    wide = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    if (!wide) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        return std::string(bytes);
    }
    bytes.remove_prefix(2);
    // Half a UTF-16 unit at the end refuses the whole text.
    if (bytes.size() % 2) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Low byte first: 41 00 gives 0x0041. The casts keep a byte from 0x80 up from being
        // sign-extended over the high half.
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return Utf16ToAnsi(units, &lossy);
}

// A quoted name or string starting at s[0] == '"'; `s` is left behind the closing quote.
std::optional<std::string> Unquote(std::string_view& s) {
    // On failure `s` is left unchanged.
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        // A backslash escapes only a backslash or a quote; before anything else it stands for
        // itself, so C:\dir reads the same with one backslash or two.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        out.push_back(s[i]);
    }
    return std::nullopt;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// An empty list gives no bytes, and one trailing comma is accepted: "01,02," gives two bytes,
// while "01,,02" is refused for its empty item.
std::optional<std::vector<unsigned char>> ParseHexBytes(std::string_view list) {
    std::vector<unsigned char> out;
    while (!Trim(list).empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        // With at most two digits an item cannot exceed 255.
        if (item.empty() || item.size() > 2) return std::nullopt;
        int byte = 0;
        for (char c : item) {
            const int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            byte = byte * 16 + digit;
        }
        out.push_back(static_cast<unsigned char>(byte));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
    // Eight digits are the most that 32 bits hold, so the loop below cannot overflow.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        n = n * 16 + static_cast<std::uint32_t>(digit);
    }
    return n;
}

// Keeps views into the text and a pointer into the Document given to Run, so both must outlive the
// run. Run and HexValue share one line cursor, which lets a hex list take further lines for
// itself.
class Parser {
public:
    Parser(std::string_view text, bool wide, bool& lossy) : text_(text), wide_(wide), lossy_(lossy) {}

    bool Run(Document& out, std::size_t* errorLine) {
        bool headerSeen = false;
        while (NextLine()) {
            const std::string_view line = Trim(line_);
            if (line.empty()) continue;
            bool ok;
            if (!headerSeen) {
                // The first line that is not blank must be a header; even a comment before it is
                // refused.
                ok = headerSeen = line == kHeader || line == kHeader4;
            } else if (line.front() == ';') {
                ok = true;
            } else if (line.front() == '[') {
                ok = KeyLine(line, out);
            } else if (line.front() == '"' || line.front() == '@') {
                ok = ValueLine(line, out);
            } else {
                ok = false;
            }
            if (!ok) {
                // For a hex list over several lines this is the last line taken, not the one with
                // the value's name.
                if (errorLine) *errorLine = lineNumber_;
                return false;
            }
        }
        return true;
    }

private:
    // Accepts LF and CR LF ends and a last line without either. position_ may end up one past the
    // text's size, which the first test allows for.
    bool NextLine() {
        if (position_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) end = text_.size();
        line_ = text_.substr(position_, end - position_);
        if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
        position_ = end + 1;
        ++lineNumber_;
        return true;
    }

    bool KeyLine(std::string_view line, Document& out) {
        // The last bracket closes the path, so a key name may itself contain one:
        // [HKEY_CURRENT_USER\a]b] names the key "a]b".
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty()) return false;
        std::string_view path = line.substr(1, close - 1);
        const bool remove = !path.empty() && path.front() == '-';
        if (remove) path.remove_prefix(1);
        // Deeper or longer paths than the platform allows refuse the file, as any other line
        // that is not understood does.
        if (!IsValidKeyPath(path)) return false;
        // After a removal no key is current, so value lines that follow it are refused until the
        // next key line.
        current_ = nullptr;
        if (remove) {
            out.Remove(path);
        } else {
            // A key listed twice is found again here, and its later values join the earlier ones.
            current_ = &out.Create(path);
        }
        return true;
    }

    bool ValueLine(std::string_view line, Document& out) {
        if (!current_) return false;
        std::string name;
        // The default value has the empty name, so @= and ""= address the same value.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            auto quoted = Unquote(line);
            if (!quoted) return false;
            name = std::move(*quoted);
        }
        line = TrimLeft(line);
        if (line.empty() || line.front() != '=') return false;
        line = TrimLeft(line.substr(1));

        if (line.empty()) return false;
        if (line == "-") {
            Document::RemoveValue(*current_, name);
            return true;
        }
        Value value{std::move(name), kTypeString, {}};
        if (line.front() == '"') {
            auto text = Unquote(line);
            if (!text || !Trim(line).empty()) return false;
            value.data.assign(text->begin(), text->end());
            // The quoted form leaves out the terminating zero: "ab" is stored as 61 62 00.
            value.data.push_back(0);
        } else if (line.starts_with("dword:")) {
            const auto number = ParseHexNumber(Trim(line.substr(6)));
            if (!number) return false;
            value.type = kTypeDword;
            // Stored low byte first: dword:00000102 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<unsigned char>(*number >> (8 * i)));
        } else if (!HexValue(line, value)) {
            return false;
        }
        Document::SetValue(*current_, std::move(value));
        return true;
    }

    // hex:... or hex(N):..., continued on the next line after a trailing backslash.
    bool HexValue(std::string_view line, Value& value) {
        if (line.starts_with("hex:")) {
            value.type = kTypeBinary;
            line.remove_prefix(4);
        } else if (line.starts_with("hex(")) {
            const std::size_t close = line.find("):");
            if (close == std::string_view::npos) return false;
            // The type number is hexadecimal too: hex(b) is type 11.
            const auto type = ParseHexNumber(line.substr(4, close - 4));
            if (!type) return false;
            value.type = *type;
            line.remove_prefix(close + 2);
        } else {
            return false;
        }
        std::string list;
        for (;;) {
            // Continuation lines come untrimmed from NextLine; blanks behind the backslash would
            // otherwise hide it.
            line = TrimRight(line);
            if (line.empty() || line.back() != '\\') break;
            list.append(line.substr(0, line.size() - 1));
            // A backslash on the last line of the text promises more data than there is and
            // refuses the value.
            if (!NextLine()) return false;
            line = TrimLeft(line_);
        }
        list.append(line);
        auto bytes = ParseHexBytes(list);
        if (!bytes) return false;
        // Narrows string data to the Document's 8-bit form: 41 00 00 00 becomes 41 00. This must
        // follow the joining of all lines, as a unit's two bytes may lie on different ones.
        if (wide_ && IsStringType(value.type)) {
            if (bytes->size() % 2) return false;
            std::u16string units(bytes->size() / 2, u'\0');
            for (std::size_t i = 0; i < units.size(); ++i) {
                units[i] = static_cast<char16_t>((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
            }
            const std::string ansi = Utf16ToAnsi(units, &lossy_);
            bytes->assign(ansi.begin(), ansi.end());
        }
        value.data = std::move(*bytes);
        return true;
    }

    std::string_view text_;
    bool wide_;
    bool& lossy_;
    std::size_t position_ = 0;
    std::size_t lineNumber_ = 0;
    std::string_view line_;
    // Null before the first key line and after a removal.
    Key* current_ = nullptr;
};

// A string that the quoted form carries exactly: one terminating zero, no other, no line end.
bool IsPlainString(const Value& value) {
    // Data without a final zero must go out as hex, since reading a quoted string adds one.
    if (value.type != kTypeString || value.data.empty() || value.data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < value.data.size(); ++i) {
        const unsigned char c = value.data[i];
        if (c == 0 || c == '\r' || c == '\n') return false;
    }
    return true;
}

// `lineStart` is the offset in `out` where the current line begins, so the value's name and prefix
// count towards the width. A long name can force a break before the first byte, which HexValue
// reads back as an empty first part.
void AppendHex(std::string& out, std::size_t lineStart, const std::vector<unsigned char>& data) {
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        // Room for "xx," and the backslash that continues the line.
        if (out.size() - lineStart + 4 > kLineWidth) {
            out.append("\\\r\n  ");
            // The two-space indent belongs to the new line. Such a line holds 25 bytes: 2 + 25 * 3
            // = 77 columns, where 4 more would pass 80, so the backslash follows as column 78.
            lineStart = out.size() - 2;
        }
        out.append(byte);
        if (i + 1 < data.size()) out.push_back(',');
    }
}

// Appends the 8-bit character `c` as UTF-16LE; the wide data and the wide file both need it.
template <typename Bytes>
void AppendUtf16Le(Bytes& out, unsigned char c) {
    using Byte = typename Bytes::value_type;
    const char16_t u = AnsiToUtf16(c);
    out.push_back(static_cast<Byte>(u & 0xFF));
    out.push_back(static_cast<Byte>(u >> 8));
}

// String data as UTF-16LE, as the wide form holds it.
std::vector<unsigned char> WideData(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    out.reserve(2 * data.size());
    for (unsigned char c : data) AppendUtf16Le(out, c);
    return out;
}

void AppendValue(std::string& out, const Value& value, bool wide) {
    const std::size_t lineStart = out.size();
    out.append(value.name.empty() ? std::string("@") : Quote(value.name));
    out.push_back('=');
    if (IsPlainString(value)) {
        out.append(Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1)));
    } else if (value.type == kTypeDword && value.data.size() == 4) {
        // The top byte is widened first because shifting 0x80 or more by 24 does not fit a signed
        // int. A dword whose data is not four bytes long goes out as hex(4) instead.
        const std::uint32_t n =
            value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<std::uint32_t>(value.data[3]) << 24;
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(n));
        out.append(digits);
    } else {
        char prefix[24];
        if (value.type == kTypeBinary) {
            std::snprintf(prefix, sizeof prefix, "hex:");
        } else {
            std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        }
        out.append(prefix);
        // Widened before it is printed: the later conversion of the whole file widens only the hex
        // digits, not the bytes they spell.
        AppendHex(out, lineStart, wide && IsStringType(value.type) ? WideData(value.data) : value.data);
    }
    out.append("\r\n");
}

}  // namespace

bool ParseRegistryText(std::string_view bytes, Document& out, std::size_t* errorLine, TextForm* form) {
    bool wide = false, lossy = false;
    const std::optional<std::string> text = Decode(bytes, wide, lossy);
    if (!text) {
        if (errorLine) *errorLine = 1;
        return false;
    }
    Document document;
    // On failure `out` and `form` keep what they held.
    if (!Parser(*text, wide, lossy).Run(document, errorLine)) return false;
    out = std::move(document);
    if (form) *form = TextForm{wide, lossy};
    return true;
}

// The text is built in 8 bits and widened in one pass at the end. The version 5 header is written
// even for a document read under the other one.
std::string SerializeRegistryText(const Document& document, bool utf16) {
    std::string out(kHeader);
    out.append("\r\n\r\n");
    for (const Key* key : document.Keys()) {
        out.append("[").append(key->path).append("]\r\n");
        for (const Value& value : key->values) AppendValue(out, value, utf16);
        out.append("\r\n");
    }
    if (!utf16) return out;
    std::string wide = "\xFF\xFE";
    wide.reserve(2 * out.size() + 2);
    for (char c : out) AppendUtf16Le(wide, static_cast<unsigned char>(c));
    return wide;
}

// A line break would split the name's line in two. Quotes and backslashes in value names are no
// obstacle, since Quote escapes them.
bool IsWritableName(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace polflip::registry
