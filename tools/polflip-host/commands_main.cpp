// The entry of the commands' module: the command line parsed again, the command's own options
// this time (the program read only up to the command), and run, Ctrl-C watched from here on.
#include "cli/interruption.h"
#include "cli/program_main.h"
#include "commands.h"
#include "module/commands_module.h"

using namespace polflip::host;

const char* polflip_host_commands_version() { return VersionText(); }

int polflip_host_commands_main(int argc, char** argv) {
    return ProgramMain(argc, argv, Commands(), true, [](const CommandLine& line, int, char**) {
        WatchForInterruption();
        return RunCommand(line);
    });
}
