/*
 * Finds, lists and edits sections and keys in profile text held in memory. LineCursor cuts the
 * text into lines, Interpret classifies each one, and Locate combines both into the offsets that
 * lookups and most edits work from. Edits leave their input alone and return a complete new text,
 * or nullopt when there is nothing to change; bytes outside the edited range are carried over as
 * they are. Lines, values and locations refer to the caller's text, which must outlive them.
 */
#include "profile_text.h"

namespace polflip::profile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDefaultLineEnd = "\r\n";

// Without a NUL, find gives npos and substr returns the whole text.
std::string_view CutAtNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// New lines take the line end of the line they follow, else the first one the file uses; a
// new file gets CR LF.
std::string_view LineEndOf(std::string_view text, std::size_t after) {
    // CR LF has to be tested before the single characters, or its LF would pass for a lone line
    // end.
    if (after >= 2 && text.substr(after - 2, 2) == "\r\n") return "\r\n";
    if (after >= 1 && (text[after - 1] == '\n' || text[after - 1] == '\r')) return text.substr(after - 1, 1);
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) return kDefaultLineEnd;
    if (text[at] == '\r') return (at + 1 < text.size() && text[at + 1] == '\n') ? "\r\n" : "\r";
    return "\n";
}

// True where a new line can start: the text's start (after a byte order mark) or a line end.
bool EndsLine(std::string_view text, std::size_t at) {
    // The first test also keeps text[at - 1] from being read at offset 0.
    return at <= ByteOrderMarkLength(text) || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// Replaces the range from..to, with to excluded. Equal offsets insert and an empty `with` deletes:
// Splice("a=1", 2, 3, "22") gives "a=22".
std::string Splice(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
    std::string out;
    out.reserve(text.size() - (to - from) + with.size());
    out.append(text.substr(0, from)).append(with).append(text.substr(to));
    return out;
}

}  // namespace

// The range from tab to CR also covers LF, vertical tab and form feed. Byte 0x1A counts as blank
// too, so a line holding nothing else is an empty line.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

std::string_view TrimLeadingBlanks(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) ++b;
    return text.substr(b);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) --e;
    return text.substr(0, e);
}

std::string_view TrimBlanks(std::string_view text) { return TrimTrailingBlanks(TrimLeadingBlanks(text)); }

std::size_t ByteOrderMarkLength(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

bool StartsAsUtf16(std::string_view text) { return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"); }

bool BreaksLines(std::string_view name) { return name.find_first_of("\r\n") != std::string_view::npos; }

// Returns the first problem found, or an empty string when there is none. An empty name passes,
// because it stands for the unnamed section.
std::string SectionNameProblem(std::string_view section) {
    if (BreaksLines(section)) return "it holds a line break, which would end its header";
    if (section.find(']') != std::string_view::npos)
        return "it holds ']', where a section header ends: readers differ on where this name ends";
    if (!section.empty() && TrimBlanks(section).empty())
        return "it is only blanks, which a reader takes for the unnamed section at the file's start";
    return {};
}

// Starting behind the byte order mark keeps it out of the first line, where it would become part
// of a name.
LineCursor::LineCursor(std::string_view text) : text_(text), position_(ByteOrderMarkLength(text)) {}

bool LineCursor::Next(Line& line) {
    if (position_ >= text_.size()) return false;
    line.begin = position_;
    std::size_t at = text_.find_first_of("\r\n", position_);
    if (at == std::string_view::npos) {
        line.contentEnd = line.end = text_.size();
    } else {
        line.contentEnd = at;
        // CR LF counts as one line end of two bytes, a lone CR or LF as one of one byte. The first
        // line of "a\r\nb" has contentEnd 1 and end 3.
        line.end = at + ((text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') ? 2 : 1);
    }
    position_ = line.end;
    return true;
}

LineMeaning Interpret(std::string_view text, const Line& line) {
    LineMeaning m;
    const std::string_view raw = text.substr(line.begin, line.contentEnd - line.begin);
    const std::string_view content = TrimBlanks(raw);
    if (content.empty()) return m;
    const std::size_t contentBegin = line.begin + static_cast<std::size_t>(content.data() - raw.data());
    if (content.front() == '[') {
        // The last ']' closes the header, so "[a]b] x" names the section "a]b" and the rest is
        // ignored. A line with '[' but no ']' is treated as an entry.
        const std::size_t close = content.rfind(']');
        if (close != std::string_view::npos) {
            m.kind = LineKind::Section;
            m.name = CutAtNul(TrimBlanks(content.substr(1, close - 1)));
            return m;
        }
    }
    m.kind = LineKind::Entry;
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        m.name = CutAtNul(content);
        // An empty range at the end of the content marks where SetValue inserts "=" and the value.
        m.valueBegin = m.valueEnd = contentBegin + content.size();
        return m;
    }
    m.name = CutAtNul(TrimTrailingBlanks(content.substr(0, equals)));
    const std::string_view value = TrimLeadingBlanks(content.substr(equals + 1));
    m.hasValue = true;
    m.value = CutAtNul(value);
    // For "  gain = 5 " the content starts at 2 and is 8 long, so the value "5" spans 9 to 10. The
    // range also covers anything behind a NUL that the value itself leaves out, so a replacement
    // removes that too.
    m.valueBegin = contentBegin + content.size() - value.size();
    m.valueEnd = contentBegin + content.size();
    return m;
}

Location Locate(std::string_view text, std::string_view section, const std::string_view* key, Blanks blanks) {
    Location where;
    auto argument = [blanks](std::string_view name) { return blanks == Blanks::Trim ? TrimBlanks(name) : name; };
    const std::string_view wantedSection = argument(section);
    const std::string_view wantedKey = key ? argument(*key) : std::string_view();
    LineCursor cursor(text);
    // The unnamed section starts the text.
    bool inside = wantedSection.empty();
    // The unnamed section counts as found even in an empty text.
    if (inside) {
        where.sectionFound = true;
        where.sectionBegin = 0;
        where.insertAt = ByteOrderMarkLength(text);
    }
    Line line;
    while (cursor.Next(line)) {
        const LineMeaning m = Interpret(text, line);
        if (m.kind == LineKind::Section) {
            // Any header ends the section, even one that repeats its name, so only the first
            // section of a name is searched.
            if (inside) {
                where.sectionEnd = line.begin;
                return where;
            }
            if (SameName(m.name, wantedSection)) {
                inside = true;
                where.sectionFound = true;
                where.sectionBegin = line.begin;
                where.insertAt = line.end;
            }
        } else if (inside && m.kind == LineKind::Entry) {
            where.insertAt = line.end;
            // The first of several equal keys wins, yet the scan goes on, since insertAt and
            // sectionEnd depend on the remaining lines. Blank lines do not move insertAt: in
            // "[a]\r\nx=1\r\n\r\n[b]" it is 10 and sectionEnd is 12, so a new key lands before the
            // blank line.
            if (key && !where.entryFound && SameName(m.name, wantedKey)) {
                where.entryFound = true;
                where.entry = line;
                where.meaning = m;
            }
        }
    }
    where.sectionEnd = text.size();
    return where;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key) {
    const Location where = Locate(text, section, &key);
    // A key on a line without '=' is treated like a missing key.
    if (!where.entryFound || !where.meaning.hasValue) return std::nullopt;
    return where.meaning.value;
}

std::string SectionNames(std::string_view text) {
    std::string names;
    LineCursor cursor(text);
    Line line;
    while (cursor.Next(line)) {
        const LineMeaning m = Interpret(text, line);
        // Repeated sections are listed each time. An empty name is left out, as it would read as
        // the end of the list.
        if (m.kind == LineKind::Section && !m.name.empty()) names.append(m.name).push_back('\0');
    }
    return names;
}

std::optional<std::string> KeyNames(std::string_view text, std::string_view section) {
    const Location where = Locate(text, section, nullptr, Blanks::Keep);
    if (!where.sectionFound) return std::nullopt;
    std::string names;
    // Cut only at its end, so offsets in body equal those in text and can be compared with
    // sectionBegin.
    const std::string_view body = text.substr(0, where.sectionEnd);
    LineCursor cursor(body);
    Line line;
    bool inside = section.empty();
    while (cursor.Next(line)) {
        if (line.begin < where.sectionBegin) continue;
        const LineMeaning m = Interpret(body, line);
        if (m.kind == LineKind::Section) {
            inside = true;  // the section's own header; the scan ends before the next
            continue;
        }
        // Lines without '=' and comment lines are no keys for the listing.
        if (inside && m.kind == LineKind::Entry && m.hasValue && (m.name.empty() || m.name.front() != ';')) {
            names.append(m.name).push_back('\0');
        }
    }
    return names;
}

std::optional<std::string> SetValue(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value) {
    // Names are looked up without their blanks; a new key, a new section and the value keep
    // their trailing blanks (reads trim them again), as the system's functions write them.
    const std::string_view newKey = TrimLeadingBlanks(key);
    const std::string_view newValue = TrimLeadingBlanks(value);
    const Location where = Locate(text, section, &newKey);
    // A missing section is appended at the end of the text, so the line end is then taken from
    // there.
    const std::string_view eol = LineEndOf(text, where.sectionFound ? where.insertAt : text.size());
    if (where.entryFound) {
        if (where.meaning.hasValue) {
            if (where.meaning.value == newValue) return std::nullopt;
            return Splice(text, where.meaning.valueBegin, where.meaning.valueEnd, newValue);
        }
        // The key stands alone on its line: "gain" becomes "gain=5".
        return Splice(text, where.meaning.valueEnd, where.meaning.valueEnd, std::string("=").append(newValue));
    }
    std::string added;
    if (where.sectionFound) {
        // Without this, a last line lacking a line end would run together with the new key.
        if (!EndsLine(text, where.insertAt)) added.append(eol);
        added.append(newKey).append("=").append(newValue).append(eol);
        return Splice(text, where.insertAt, where.insertAt, added);
    }
    if (!EndsLine(text, text.size())) added.append(eol);
    added.append("[").append(TrimLeadingBlanks(section)).append("]").append(eol);
    // Adding key "k" with value "2" in a new section "a" to the text "x=1" gives
    // "x=1\r\n[a]\r\nk=2\r\n".
    added.append(newKey).append("=").append(newValue).append(eol);
    return std::string(text).append(added);
}

// Scans by itself instead of through Locate: each header switches inside on or off, so a key in a
// later section of the same name is found as well. Only the first match is removed, together with
// its line end.
std::optional<std::string> DeleteKey(std::string_view text, std::string_view section, std::string_view key) {
    LineCursor cursor(text);
    Line line;
    bool inside = section.empty();
    while (cursor.Next(line)) {
        const LineMeaning m = Interpret(text, line);
        if (m.kind == LineKind::Section) {
            inside = SameName(m.name, section);
        } else if (inside && m.kind == LineKind::Entry && SameName(m.name, key)) {
            return Splice(text, line.begin, line.end, {});
        }
    }
    return std::nullopt;
}

std::optional<std::string> DeleteSection(std::string_view text, std::string_view section) {
    const Location where = Locate(text, section, nullptr, Blanks::Keep);
    if (!where.sectionFound) return std::nullopt;
    std::size_t begin = where.sectionBegin;
    // The unnamed section begins at 0, but a byte order mark there belongs to the file and must
    // survive the deletion.
    if (begin == 0) begin = ByteOrderMarkLength(text);
    // An unnamed section without any lines leaves nothing to delete.
    if (begin == where.sectionEnd) return std::nullopt;
    return Splice(text, begin, where.sectionEnd, {});
}

}  // namespace polflip::profile
