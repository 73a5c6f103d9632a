// The text of a profile file as lines, sections and entries, and the edits a write makes to it.
// Platform-neutral: it works on bytes only, so the Windows test program can build it too and
// run it beside the system's own profile functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/ascii_case.h"

namespace polflip::profile {

// The blanks around names and values: ASCII white space and the end-of-file mark (Ctrl-Z).
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);

// Names compare without regard to ASCII letter case; every other byte exactly.
inline bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

// One line: its content [begin, contentEnd) and its line end [contentEnd, end). A line ends at
// "\r\n", "\n" or "\r"; the last line may have none.
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

enum class LineKind { Blank, Section, Entry };

// What a line means. Names and values are cut at a NUL byte, as the text of a C string is.
struct LineMeaning {
    LineKind kind = LineKind::Blank;
    std::string_view name;       // section or key name, blanks trimmed
    bool hasValue = false;       // an entry with '='
    std::string_view value;      // after '=', blanks trimmed
    std::size_t valueBegin = 0;  // where the value's bytes start in the text
    std::size_t valueEnd = 0;    // end of the trimmed line content
};

LineMeaning Interpret(std::string_view text, const Line& line);

// Steps through the lines of a text, skipping a UTF-8 byte order mark at its start.
class LineCursor {
public:
    explicit LineCursor(std::string_view text);
    bool Next(Line& line);
    std::size_t Position() const { return position_; }

private:
    std::string_view text_;
    std::size_t position_;
};

std::size_t ByteOrderMarkLength(std::string_view text);

// A text that starts with a UTF-16 byte order mark (either byte order). Such a file is read as
// bytes like any other, but never written: a line of 8-bit text in it would be lost to its
// readers.
bool StartsAsUtf16(std::string_view text);

// A section or key name that would end the line it is written on and start lines of its own.
bool BreaksLines(std::string_view name);

// Why a section name would not read back as the same name once written; empty when it would.
// For callers that promise what a reload finds: the profile functions themselves write such
// names as the system's do.
std::string SectionNameProblem(std::string_view section);

// Where a section and a key are. Only the first section of a name counts, and in it only the
// first entry of a name. Lines before the first header form the section with the empty name.
struct Location {
    bool sectionFound = false;
    std::size_t sectionBegin = 0;  // the header line (the text's start for the unnamed section)
    std::size_t sectionEnd = 0;    // the next header line, or the end of the text
    std::size_t insertAt = 0;      // after the section's last entry, or after its header
    bool entryFound = false;
    Line entry;
    LineMeaning meaning;
};

// `key` may be null: then only the section is looked for. Reads and writes look names up
// without their blanks; deletes take them exactly as given.
enum class Blanks { Trim, Keep };
Location Locate(std::string_view text, std::string_view section, const std::string_view* key,
                Blanks blanks = Blanks::Trim);

// The value of a key, or nothing when the section, the key or its '=' is missing.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key);

// Names as the profile functions list them, each followed by a NUL.
std::string SectionNames(std::string_view text);
// The keys of the first section of exactly that name (blanks count); none when there is none.
std::optional<std::string> KeyNames(std::string_view text, std::string_view section);

// The edits of a write. Each gives the new text, or nothing when the text stays as it is.
// Every line that the edit does not own keeps its bytes, line end included.
std::optional<std::string> SetValue(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value);
// The first entry of that key in any section of that name: a key that the first section lacks
// is still found in a later one.
std::optional<std::string> DeleteKey(std::string_view text, std::string_view section, std::string_view key);
std::optional<std::string> DeleteSection(std::string_view text, std::string_view section);

}  // namespace polflip::profile
