// The batch table on its own: within 100 columns whatever the names and verdicts, cut on
// character boundaries, both ends of a long name in sight.
#include <gtest/gtest.h>

#include <sstream>

#include "batch/summary_table.h"

namespace polflip::host {
namespace {

// Columns of a line, or -1 where its UTF-8 is broken (a character cut in two).
long Columns(const std::string& line) {
    long columns = 0;
    for (std::size_t i = 0; i < line.size(); ++columns) {
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > line.size()) return -1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return -1;
        i += length;
    }
    return columns;
}

BatchRow Row(const std::string& file, const std::string& verdict, bool ok = true) {
    BatchRow row;
    row.file = file;
    row.flipped = ok ? "left, right" : "";
    row.verdict = verdict;
    row.ok = ok;
    row.ran = true;
    return row;
}

TEST(SummaryTable, FitsAHundredColumnsCutOnCharacters) {
    // Characters of two, three and four bytes (u with umlaut, the euro sign, a G clef).
    const std::string folder(70, 'f'), wide = "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E";
    std::string manyWide;
    for (int i = 0; i < 40; ++i) manyWide += wide;
    const struct {
        std::vector<BatchRow> rows;
        const char* kept;  // a part that stays whole
    } cases[] = {
        {{Row("a.wav", "exact"), Row("b.flac", "exact")}, "b.flac  left, right  exact"},
        {{Row(folder + "/take-1.wav", "exact")}, "take-1.wav  left"},
        {{Row(manyWide + ".wav", "exact")}, ".wav  left"},
        {{Row("a.wav", "failed: " + manyWide, false), Row(folder + "/b.wav", "exact")}, "/b.wav  left"},
        {{Row(folder + folder + "/x.wav", "failed: " + std::string(200, 'v'), false)}, "failed: vvv"},
    };
    for (const auto& c : cases) {
        for (const bool flipped : {true, false}) {
            const std::string table = SummaryTable(c.rows, flipped);
            std::istringstream lines(table);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_GE(Columns(line), 0) << "broken UTF-8: " << line;
                EXPECT_LE(Columns(line), 100) << line;
            }
            if (flipped) {
                EXPECT_NE(table.find(c.kept), std::string::npos) << c.kept << " in\n" << table;
            }
        }
    }
    // What fits in characters is left whole, though its bytes would not fit.
    const std::string name = "session/" + manyWide.substr(0, 10 * wide.size()) + ".wav";
    const std::string table = SummaryTable({Row(name, "exact")});
    EXPECT_NE(table.find(name + "  left, right"), std::string::npos) << table;
}

}  // namespace
}  // namespace polflip::host
