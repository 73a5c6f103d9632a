// The commands' code (and the audio, analysis and preset libraries it needs) is a module of its
// own beside the program, loaded only when a command runs: the help, the version and a usage
// error before the command cost no more than the parsing. The module takes the command line as
// the program got it.
#pragma once

// The module's exports, looked up by these names.
extern "C" {
// The version it was built as ("polflip-host 1.2.0"), which must be the program's own.
__attribute__((visibility("default"))) const char* polflip_host_commands_version();
// Parses the command line again and runs it; reports its failures and returns the exit code.
__attribute__((visibility("default"))) int polflip_host_commands_main(int argc, char** argv);
}

namespace polflip::host {

inline constexpr const char* kCommandsModuleFile = "polflip-host-commands.so";

// Loads the module from the folder of the program's own file (the link resolved), never from a
// path that the environment or the current folder could change, checks it, and runs the command
// line there. Throws HostError naming the module when it is missing, unreadable or of another
// version.
int RunInCommandsModule(int argc, char** argv);

}  // namespace polflip::host
