// The entry of the commands' module: the command line parsed again (the program parsed it only
// to print help or refuse it) and run, Ctrl-C watched from here on.
#include "cli/interruption.h"
#include "cli/program_main.h"
#include "commands.h"
#include "module/commands_module.h"

using namespace polflip::host;

const char* polflip_host_commands_version() { return VersionText(); }

int polflip_host_commands_main(int argc, char** argv) {
    return ProgramMain(argc, argv, Commands(), [](const CommandLine& line, int, char**) {
        WatchForInterruption();
        return RunCommand(line);
    });
}
