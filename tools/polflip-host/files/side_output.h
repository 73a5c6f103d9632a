// An output written whole at the end of a run beside its main output (a plot), checked and
// begun before the run reads anything, under the rules of OUT: never a file the run reads or
// writes otherwise, never a device, FIFO or standard output, the same -y/-n rules, and put in
// place by rename only once complete.
#pragma once

#include <string>
#include <vector>

#include "files/output_file.h"

namespace polflip::host {

class SideOutput {
public:
    // `what` names the output in messages ("--plot"); `runFiles` are the run's inputs and
    // outputs. Throws HostError naming the file and the cause.
    SideOutput(const std::string& path, const std::string& what, Overwrite rule,
               const std::vector<std::string>& runFiles);

    // Writes `bytes` and puts the file in place; throws HostError when it cannot.
    void Write(const std::string& bytes);

private:
    OutputFile file_;
};

}  // namespace polflip::host
