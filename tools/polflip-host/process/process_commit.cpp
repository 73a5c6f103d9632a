#include "process/process_commit.h"

namespace polflip::host {

void CommitOutput(ProcessPlan& plan, const ProcessRequest& request, ProcessResult& result) {
    plan.target->Commit();
    result.written = true;
    if (plan.capture) {
        std::vector<bool> flipped;
        for (const ChannelCheck& c : result.verification.channels) flipped.push_back(c.flipped);
        WriteWaveformPlot(request.plot, *plan.capture, flipped);
    }
}

}  // namespace polflip::host
