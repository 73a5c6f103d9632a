/*
 * Builds the record of one file of a run, with a separate way in for each outcome: processed,
 * failed, never started, or skipped before processing. The full record is drawn from the request
 * and the result's verification. The other three have no result to draw on, so they take plain
 * strings and add only the output and a false "written" to the details.
 */
#include "process/process_record.h"

namespace polflip::host {

namespace {

const char* CheckName(WrittenFile written) {
    switch (written) {
        case WrittenFile::Same: return "read back";
        case WrittenFile::Differs: return "read back, differs";
        case WrittenFile::HeaderAgrees: return "header checked";
        case WrittenFile::HeaderDiffers: return "header differs";
        case WrittenFile::Streamed: return "streamed";
        case WrittenFile::NotRead: break;
    }
    // NotRead leaves the switch to end here, so the function returns a name whatever value it is
    // given.
    return "not read";
}

// An empty text becomes JSON null, so the key stays in the record and shows that there is no
// value.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

FileReport ProcessRecord(const ProcessRequest& request, const ProcessResult& result) {
    const Verification& check = result.verification;
    FileReport report;
    report.path = request.input;
    report.format = result.inputDescription;
    for (const Note& note : result.notes) {
        // The same kind of note also goes with a copy written under --allow-unchanged, so the
        // suffix depends on the result being skipped too.
        const bool skips = result.skipped && std::holds_alternative<PassesUnchanged>(note);
        report.notes.push_back((IsWarning(note) ? "warning: " : "") + NoteText(note) + (skips ? "; skipped" : ""));
    }
    if (result.skipped) {
        report.result = "skipped";
    } else {
        report.frames = result.frames;
        // The failure is tested first: an unwritten file is "failed" even when a lossy encoder was
        // chosen for it.
        report.result = !result.written ? "failed" : check.lossyEncoder.empty() ? "exact" : "re-encoded";
        if (!result.written) report.error = std::string(check.FailureText()) + "; nothing written";
    }
    report.details["output"] = request.output;
    report.details["written"] = result.written;
    report.details["output_format"] = TextOrNull(check.outputFormat);
    report.details["lossy_encoder"] = TextOrNull(check.lossyEncoder);
    // Null means that the file was skipped and no check applied; "not read" is kept for a file
    // that was streamed.
    report.details["check"] =
        result.skipped ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(CheckName(check.written));
    report.details["header_problem"] = TextOrNull(check.headerProblem);
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    // A skipped file was not streamed: it has no counts to give.
    for (std::size_t c = 0; !result.skipped && c < check.channels.size(); ++c) {
        const ChannelCheck& channel = check.channels[c];
        channels.push_back({{"channel", ChannelName(c, check.channels.size())},
                            {"flipped", channel.flipped},
                            {"samples", channel.samples},
                            {"mismatches", channel.mismatches},
                            {"most_negative_raised", channel.raised}});
    }
    // For a skipped file this is an empty array, not null.
    report.details["channels"] = std::move(channels);
    return report;
}

FileReport ProcessFailedRecord(const std::string& input, const std::string& output, const std::string& message) {
    FileReport report = FailedReport(input, message);
    report.details["output"] = output;
    report.details["written"] = false;
    return report;
}

FileReport ProcessNotStartedRecord(const std::string& input, const std::string& output) {
    FileReport report = NotStartedReport(input);
    report.details["output"] = output;
    report.details["written"] = false;
    return report;
}

FileReport ProcessSkippedRecord(const std::string& input, const std::string& output, const std::string& note) {
    FileReport report;
    report.path = input;
    report.result = "skipped";
    report.notes.push_back(note);
    report.details["output"] = output;
    report.details["written"] = false;
    return report;
}

}  // namespace polflip::host
