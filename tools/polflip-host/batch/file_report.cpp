/*
 * Builds the record of a file that failed or was never started, and turns a record into JSON.
 * JsonLine rests on ReportJson, which writes the common fields first and then merges in the
 * command's own details.
 */
#include "batch/file_report.h"

namespace polflip::host {

namespace {

template <typename T>
nlohmann::ordered_json OrNull(const std::optional<T>& value) {
    // Both arms are made JSON values because the conditional needs one common type.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Text has no separate unknown state here, so empty stands for null.
nlohmann::ordered_json OrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

FileReport FailedReport(const std::string& path, const std::string& message) {
    FileReport report;
    report.path = path;
    report.result = "failed";
    const std::string prefix = path + ": ";
    // Only a prefix equal to this path is taken off; "b.wav: bad" stays whole in the record of
    // a.wav.
    report.error = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
    return report;
}

FileReport NotStartedReport(const std::string& path) {
    FileReport report;
    report.path = path;
    report.result = "not started";
    report.notes.push_back("interrupted before this file was started; nothing written");
    return report;
}

nlohmann::ordered_json ReportJson(const FileReport& report) {
    // This JSON type keeps the order of insertion, so the assignments below set the order of the
    // keys in the output.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["path"] = report.path;
    object["result"] = report.result;
    object["r"] = OrNull(report.r);
    object["lag_frames"] = OrNull(report.lagFrames);
    object["lag_ms"] = OrNull(report.lagMs);
    object["confidence"] = OrNull(report.confidence);
    object["frames"] = OrNull(report.frames);
    object["format"] = OrNull(report.format);
    object["notes"] = report.notes;
    object["error"] = OrNull(report.error);
    // A detail with the key of a common field is dropped, so it cannot overwrite "path" or
    // "result".
    for (const auto& [key, value] : report.details.items())
        if (!object.contains(key)) object[key] = value;
    return object;
}

std::string JsonLine(const FileReport& report) {
    // Names and texts that are not valid UTF-8 (a file name in another encoding) are written
    // with U+FFFD in place of the bad bytes rather than failing the whole line.
    return ReportJson(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace polflip::host
