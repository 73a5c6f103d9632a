// What a command says of one file, as one record with two printers: the command's own lines
// and its row of the summary table for people, and one JSON object per file for machines
// (--json, JSON Lines: one object on one line per file, in the order of the inputs). detect
// fills it; batch process can fill the same record and print it the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace polflip::host {

struct FileReport {
    std::string path;
    // In a word or two: detect's verdict ("in polarity", "inverted", "phase-shifted", "cannot
    // tell"), process's result; "failed" when the file could not be done.
    std::string result;
    std::optional<double> r;           // the correlation the result rests on
    std::optional<int64_t> lagFrames;  // and its lag (positive: the compared signal is late)
    std::optional<double> lagMs;
    std::string confidence;  // "high", "moderate", "low"; empty: none
    std::optional<uint64_t> frames;
    std::string format;  // "48000 Hz, 2 channels, 32-bit float WAV"
    std::vector<std::string> notes;
    std::string error;  // why it failed; empty when it did not
    // The command's own fields, added to the object as they are (detect: "reference",
    // "sample_rate", "comparisons").
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
};

// The record of a file that failed with `message` (a leading "PATH: " taken off, as the row
// names the file already).
FileReport FailedReport(const std::string& path, const std::string& message);

// The record of a file that a run stopped by Ctrl-C never started: result "not started".
FileReport NotStartedReport(const std::string& path);

// The record as one JSON object: every field present, null where not known.
nlohmann::ordered_json ReportJson(const FileReport& report);
// The same on one line ending in a newline: one line of JSON Lines.
std::string JsonLine(const FileReport& report);

}  // namespace polflip::host
