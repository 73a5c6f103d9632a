// The whole program over its command line: parsed with the table of commands, the help or the
// version printed, else the command run; a failure reported on stderr as its exit code says.
#pragma once

#include <vector>

#include "cli/command_line.h"

namespace polflip::host {

// `run` gets the parsed line and the words it came from; whatever it throws is reported here,
// and nothing leaves: the exit code is returned. `commandOptions` as ParseCommandLine takes it.
using RunParsed = int (*)(const CommandLine& line, int argc, char** argv);
int ProgramMain(int argc, char** argv, const std::vector<CommandSpec>& commands, bool commandOptions,
                RunParsed run) noexcept;

}  // namespace polflip::host
