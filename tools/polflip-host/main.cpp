// polflip-host: flips the polarity of audio files through libPolflip.so, driving it only
// through its exported functions, as any host does. The commands are in the table of
// command_table.cpp; this program parses with it up to the command, prints the help, the version
// or a usage error met on the way itself, and runs a command in the commands' module, which it
// loads only then and which reads the command's own options.
#include "cli/program_main.h"
#include "commands.h"
#include "module/commands_module.h"

using namespace polflip::host;

int main(int argc, char** argv) {
    return ProgramMain(argc, argv, Commands(), false,
                       [](const CommandLine&, int argc, char** argv) { return RunInCommandsModule(argc, argv); });
}
