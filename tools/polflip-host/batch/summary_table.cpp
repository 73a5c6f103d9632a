#include "batch/summary_table.h"

#include <algorithm>
#include <cstdio>

namespace polflip::host {

namespace {

constexpr std::size_t kWidth = 100;         // the widest line of the table
constexpr std::size_t kNarrowestName = 24;  // a file column cut no narrower
constexpr std::size_t kShortVerdict = 40;   // a verdict cut no narrower while names can give
constexpr std::size_t kNarrowestVerdict = 20;

// Where each character starts: UTF-8 continuation bytes start none. Each character counts one
// column (the few that terminals draw two wide are not told apart).
std::vector<std::size_t> Starts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

std::size_t Columns(const std::string& text) { return Starts(text).size(); }

// `text` in at most `width` columns: the middle left out for "...", which keeps both the folder
// and the file's own name in sight; or, `atEnd`, the end.
std::string Cut(const std::string& text, std::size_t width, bool atEnd) {
    const std::vector<std::size_t> starts = Starts(text);
    if (starts.size() <= width) return text;
    const std::size_t kept = width - 3, head = atEnd ? kept : (kept + 1) / 2, tail = kept - head;
    const std::string start = text.substr(0, starts[head]);
    return tail ? start + "..." + text.substr(starts[starts.size() - tail]) : start + "...";
}

}  // namespace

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
    const std::size_t columns = cells[0].size(), last = columns - 1, verdict = last - 1;
    std::vector<std::size_t> widths(columns, 0);
    for (const auto& line : cells)
        for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], Columns(line[c]));

    // Too wide: the verdicts give up columns first, down to what tells one kind of failure from
    // another (each failure's whole message is on stderr too), then the file names.
    std::size_t total = 2 * last;
    for (const std::size_t width : widths) total += width;
    for (; total > kWidth; --total) {
        if (widths[verdict] > kShortVerdict) --widths[verdict];
        else if (widths[0] > kNarrowestName) --widths[0];
        else if (widths[verdict] > kNarrowestVerdict) --widths[verdict];
        else break;
    }
    for (auto& line : cells) {
        line[0] = Cut(line[0], widths[0], false);
        line[verdict] = Cut(line[verdict], widths[verdict], true);
    }

    std::string text;
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < last; ++c) text += line[c] + std::string(widths[c] - Columns(line[c]) + 2, ' ');
        text += std::string(widths[last] - Columns(line[last]), ' ') + line[last] + "\n";
    }
    text += std::to_string(rows.size()) + (rows.size() == 1 ? " file: " : " files: ") + std::to_string(done) +
            " done, " + std::to_string(failed) + " failed";
    if (skipped) text += ", " + std::to_string(skipped) + " not started";
    return text + "\n";
}

}  // namespace polflip::host
