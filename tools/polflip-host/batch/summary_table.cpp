#include "batch/summary_table.h"

#include <algorithm>
#include <cstdio>

namespace polflip::host {

std::string SummaryTable(const std::vector<BatchRow>& rows, bool flippedColumn) {
    std::vector<std::vector<std::string>> cells{{"file", "flipped", "verdict", "time"}};
    std::size_t done = 0, failed = 0, skipped = 0;
    for (const BatchRow& row : rows) {
        char time[32] = "-";
        if (row.ran) std::snprintf(time, sizeof time, "%.2f s", row.seconds);
        cells.push_back({row.file, row.ran ? row.flipped : "-", row.ran ? row.verdict : "not started", time});
        done += row.ok;
        failed += row.ran && !row.ok;
        skipped += !row.ran;
    }
    if (!flippedColumn)
        for (auto& line : cells) line.erase(line.begin() + 1);
    const std::size_t columns = cells[0].size(), last = columns - 1;
    std::vector<std::size_t> widths(columns, 0);
    for (const auto& line : cells)
        for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], line[c].size());
    std::string text;
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < last; ++c) text += line[c] + std::string(widths[c] - line[c].size() + 2, ' ');
        text += std::string(widths[last] - line[last].size(), ' ') + line[last] + "\n";
    }
    text += std::to_string(rows.size()) + (rows.size() == 1 ? " file: " : " files: ") + std::to_string(done) +
            " done, " + std::to_string(failed) + " failed";
    if (skipped) text += ", " + std::to_string(skipped) + " not started";
    return text + "\n";
}

}  // namespace polflip::host
