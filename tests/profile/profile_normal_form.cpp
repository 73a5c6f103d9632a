/*
 * Rewrites a profile text line by line: LineCursor yields a line, Interpret says what it means,
 * and sections and entries are appended again with CR LF, so two files that differ only in layout
 * compare equal.
 */
#include "profile_normal_form.h"

#include "stores/profile/profile_text.h"

namespace polflip::test {

std::string NormalForm(std::string_view file) {
    using namespace polflip::profile;
    std::string out(file.substr(0, ByteOrderMarkLength(file)));
    LineCursor cursor(file);
    Line line;
    bool lastNameEmpty = false;
    bool anyEntry = false;
    while (cursor.Next(line)) {
        const LineMeaning m = Interpret(file, line);
        switch (m.kind) {
            case LineKind::Blank: break;
            case LineKind::Section:
                if (!m.name.empty()) out.append("[").append(m.name).append("]\r\n");
                // A section line, even a nameless one, ends the run, so the next nameless entry is
                // written again.
                anyEntry = false;
                break;
            case LineKind::Entry:
                // Entries with an empty name in a row count once.
                if (!m.name.empty() || !anyEntry || !lastNameEmpty) {
                    out.append(m.name);
                    if (m.hasValue) out.append("=").append(m.value);
                    out.append("\r\n");
                }
                anyEntry = true;
                lastNameEmpty = m.name.empty();
                break;
        }
    }
    return out;
}

}  // namespace polflip::test
