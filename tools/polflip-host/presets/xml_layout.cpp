/*
 * Checks the text of an XML file and records the byte offsets of its elements, throwing HostError
 * at the first fault. Run first passes over every character, then lets Text and Markup take turns,
 * each returning the offset where the next piece begins. StartTag appends to elements_, which thus
 * stays in document order, and puts the index of an element that is not self-closing on the stack
 * open_. An end tag pops that stack and fills in the rest of the span, so a stack that is not
 * empty at the end means an unclosed element.
 */
#include "presets/xml_layout.h"

#include <set>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

// Good for one Run, which moves elements_ out. path_ and text_ refer to the caller's data, which
// must outlive the scanner.
class Scanner {
public:
    Scanner(const std::string& path, std::string_view text) : path_(path), text_(text) {}

    std::vector<ElementSpan> Run() {
        CheckCharacters();
        // A byte order mark is stepped over here because Text would refuse it as text outside the
        // root.
        std::size_t at = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        while (at < text_.size()) at = text_[at] == '<' ? Markup(at) : Text(at);
        if (!open_.empty()) Fail(elements_[open_.back()].begin, "an element is not closed");
        if (elements_.empty()) Fail(text_.size(), "no root element");
        return std::move(elements_);
    }

private:
    [[noreturn]] void Fail(std::size_t at, const std::string& why) const {
        throw HostError(path_ + ": not a preset tree: " + why + " at " + LineAndColumn(text_, at));
    }

    // Every byte is part of a UTF-8 character that XML allows.
    void CheckCharacters() const {
        for (std::size_t at = 0; at < text_.size();) {
            const unsigned char lead = static_cast<unsigned char>(text_[at]);
            // 0x80 to 0xBF continue a character, 0xC0 and 0xC1 could start only overlong forms,
            // and leads from 0xF5 up would pass U+10FFFF; these get length 0 and are refused.
            std::size_t length = lead < 0x80                   ? 1
                                 : lead >= 0xC2 && lead < 0xE0 ? 2
                                 : lead >= 0xE0 && lead < 0xF0 ? 3
                                 : lead >= 0xF0 && lead < 0xF5 ? 4
                                                               : 0;
            if (length == 0 || at + length > text_.size()) Fail(at, "a byte that is not UTF-8");
            // The shift leaves the payload bits of a multi-byte lead: 0x1F, 0x0F or 0x07 for two,
            // three or four bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            char32_t code = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t i = 1; i < length; ++i) {
                const unsigned char next = static_cast<unsigned char>(text_[at + i]);
                if ((next & 0xC0) != 0x80) Fail(at, "a byte that is not UTF-8");
                code = (code << 6) | (next & 0x3F);
            }
            // The smallest code that needs each length, indexed by length. E0 80 80 decodes to 0,
            // below 0x800, so this overlong form is refused.
            const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length]) Fail(at, "a byte that is not UTF-8");
            if (!Allowed(code)) Fail(at, "a character that XML does not allow");
            at += length;
        }
    }

    // Leaves out the surrogates, U+FFFE, U+FFFF and the controls below 0x20 other than tab, line
    // feed and carriage return.
    static bool Allowed(char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    }

    // Character references in [from, to) name characters that XML allows.
    void CheckReferences(std::size_t from, std::size_t to) const {
        for (std::size_t at = text_.find("&#", from); at < to; at = text_.find("&#", at + 2)) {
            std::size_t digit = at + 2;
            const bool hex = digit < to && text_[digit] == 'x';
            if (hex) ++digit;
            char32_t code = 0;
            std::size_t i = digit;
            for (; i < to && text_[i] != ';'; ++i) {
                const char c = text_[i];
                const int value = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                if (value < 0) Fail(at, "a character reference that is not a number");
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
                // Tested after every digit, so `code` cannot overflow however long the reference
                // is.
                if (code > 0x10FFFF) Fail(at, "a character reference beyond Unicode");
            }
            // Catches a reference without digits, such as &#; or &#x;, and one whose semicolon
            // does not come before `to`.
            if (i == digit || i >= to) Fail(at, "a character reference that is not a number");
            if (!Allowed(code)) Fail(at, "a character reference to a character that XML does not allow");
        }
    }

    std::size_t Find(std::size_t from, std::string_view what, const char* unclosed) const {
        const std::size_t at = text_.find(what, from);
        if (at == std::string_view::npos) Fail(from, unclosed);
        return at + what.size();
    }

    std::size_t Text(std::size_t at) {
        const std::size_t next = std::min(text_.find('<', at), text_.size());
        if (open_.empty() && text_.substr(at, next - at).find_first_not_of(" \t\r\n") != std::string_view::npos)
            Fail(at, "text outside the root element");
        CheckReferences(at, next);
        return next;
    }

    std::size_t Markup(std::size_t at) {
        const std::string_view rest = text_.substr(at);
        // Comments and CDATA sections also begin with <! and so must be tested before Declaration.
        // Searching from at + 4 keeps the opening dashes of a comment from counting as part of its
        // end.
        if (rest.starts_with("<!--")) return Find(at + 4, "-->", "a comment is not closed");
        if (rest.starts_with("<![CDATA[")) return Find(at + 9, "]]>", "a CDATA section is not closed");
        if (rest.starts_with("<?")) return Find(at + 2, "?>", "a processing instruction is not closed");
        if (rest.starts_with("<!")) return Declaration(at);
        if (rest.starts_with("</")) {
            if (open_.empty()) Fail(at, "an end tag without its element");
            ElementSpan& element = elements_[open_.back()];
            open_.pop_back();
            element.endTagBegin = at;
            element.end = Find(at, ">", "an end tag is not closed");
            return element.end;
        }
        return StartTag(at);
    }

    // <!DOCTYPE ...>, with an internal subset in brackets and quoted strings.
    std::size_t Declaration(std::size_t at) const {
        int brackets = 0;
        for (std::size_t i = at + 2; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                i = text_.find(c, i + 1);
                // Leaving the loop is needed here: its ++i would wrap npos to 0 and scan from the
                // start again.
                if (i == std::string_view::npos) break;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return i + 1;
            }
        }
        Fail(at, "a declaration is not closed");
    }

    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::size_t StartTag(std::size_t at) {
        if (open_.empty() && !elements_.empty()) Fail(at, "a second root element");
        ElementSpan element;
        element.begin = at;
        std::size_t i = at + 1;
        while (i < text_.size() && !Space(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
        std::set<std::string_view> names;
        for (;;) {
            while (i < text_.size() && Space(text_[i])) ++i;
            if (i >= text_.size()) Fail(at, "a start tag is not closed");
            if (text_[i] == '>' || text_.substr(i, 2) == "/>") break;
            const std::size_t name = i;
            while (i < text_.size() && !Space(text_[i]) && text_[i] != '=' && text_[i] != '>') ++i;
            if (!names.insert(text_.substr(name, i - name)).second) Fail(name, "an attribute given twice");
            while (i < text_.size() && Space(text_[i])) ++i;
            if (i >= text_.size() || text_[i] != '=') Fail(name, "an attribute without a value");
            ++i;
            while (i < text_.size() && Space(text_[i])) ++i;
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) Fail(name, "an attribute without a value");
            // The value ends at the same kind of quote that opened it, so it may hold the other
            // kind, and > or / as well.
            const std::size_t close = text_.find(text_[i], i + 1);
            if (close == std::string_view::npos) Fail(name, "an attribute value is not closed");
            CheckReferences(i + 1, close);
            i = close + 1;
        }
        element.empty = text_[i] == '/';
        // For <a b="1"/> at offset 0, i stops at 8, so startTagEnd is 10, and the next line gives
        // both end offsets the same value.
        element.startTagEnd = i + (element.empty ? 2 : 1);
        if (element.empty) element.endTagBegin = element.end = element.startTagEnd;
        elements_.push_back(element);
        if (!element.empty) open_.push_back(elements_.size() - 1);
        return element.startTagEnd;
    }

    const std::string& path_;
    std::string_view text_;
    std::vector<ElementSpan> elements_;
    std::vector<std::size_t> open_;  // indices of the elements whose end tag is still to come
};

}  // namespace

std::vector<ElementSpan> ScanXml(const std::string& path, std::string_view text) { return Scanner(path, text).Run(); }

std::string LineAndColumn(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace polflip::host
