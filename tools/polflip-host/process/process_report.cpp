#include "process/process_report.h"

#include <cstdio>

#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

// Ctrl-C after the commit point: the run has finished, and the status says so.
void SayIfInterrupted(const ProcessRequest& request) {
    if (!Interrupted()) return;
    std::fprintf(stderr, "polflip-host: interrupted after %s was replaced; the run finished, and it holds the output\n",
                 request.output == "-" ? "standard output" : request.output.c_str());
}

}  // namespace

int Report(const ProcessRequest& request, const ProcessResult& result) {
    // The audio may be on stdout; the report then goes to stderr. --quiet keeps errors only.
    std::FILE* report = result.toStandardOutput ? stderr : stdout;
    const bool speak = !request.quiet || !result.written;
    if (speak)
        std::fprintf(report, "%s: %s, %llu frames\n", request.input.c_str(), result.inputDescription.c_str(),
                     static_cast<unsigned long long>(result.frames));
    for (const Note& note : result.notes) {
        if (IsWarning(note) && !request.quiet)
            std::fprintf(stderr, "polflip-host: %s: warning: %s\n", request.output.c_str(), NoteText(note).c_str());
        else if (!IsWarning(note) && speak) std::fprintf(report, "note: %s\n", NoteText(note).c_str());
    }
    if (speak)
        for (const std::string& line : result.verification.Lines()) std::fprintf(report, "%s\n", line.c_str());
    std::fflush(report);
    if (!result.written) {
        std::fprintf(stderr, "polflip-host: %s: %s; nothing written\n", request.output.c_str(),
                     result.verification.FailureText());
        return kExitFailure;
    }
    if (!request.quiet) {
        // The codec written, always: the name alone may not say it.
        const std::string& format = result.verification.outputFormat;
        std::fprintf(report, "wrote %s%s\n", request.output == "-" ? "standard output" : request.output.c_str(),
                     format.empty() ? "" : (" (" + format + ")").c_str());
        if (!request.plot.empty()) std::fprintf(report, "plot %s\n", request.plot.c_str());
        std::fflush(report);
    }
    SayIfInterrupted(request);
    return kExitOk;
}

int ReportAsJson(const ProcessRequest& request, const ProcessResult& result, const FileReport& record) {
    // The record holds every warning; stderr has them too unless --quiet.
    for (const Note& note : result.notes)
        if (IsWarning(note) && !request.quiet)
            std::fprintf(stderr, "polflip-host: %s: warning: %s\n", request.output.c_str(), NoteText(note).c_str());
    std::fputs(JsonLine(record).c_str(), stdout);
    std::fflush(stdout);
    if (result.written) SayIfInterrupted(request);
    if (result.written || result.skipped) return kExitOk;
    std::fprintf(stderr, "polflip-host: %s: %s; nothing written\n", request.output.c_str(),
                 result.verification.FailureText());
    return kExitFailure;
}

}  // namespace polflip::host
