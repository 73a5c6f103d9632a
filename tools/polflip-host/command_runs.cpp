// What each command of the table runs: the request that its options filled, taken whole by the
// command's code, with the plug-in that --library names where the command uses one.
#include <string>

#include "cli/host_error.h"
#include "commands.h"
#include "detect/detect_command.h"

namespace polflip::host {

namespace {

// The command run on the plug-in that --library names.
template <typename Request, int (*Run)(const PluginLibrary&, const Request&)>
int WithLibrary(const std::string& library, const Request& request) {
    const PluginLibrary loaded(library.empty() ? LibraryNextToProgram() : library);
    return Run(loaded, request);
}

int RunDetectCommand(const std::string&, const DetectRequest& detect) { return RunDetect(detect); }

int RunInfoOf(const PluginLibrary& library, const InfoCommand&) { return RunInfo(library); }

template <typename Request, int (*Run)(const std::string& library, const Request&)>
int RunAs(const ParsedCommand& parsed, const std::string& library) {
    return Run(library, dynamic_cast<const RequestOf<Request>&>(parsed).request);
}

struct CommandRun {
    const char* name;  // as the table names it
    int (*run)(const ParsedCommand& parsed, const std::string& library);
};

constexpr CommandRun kRuns[] = {
    {"process", RunAs<ProcessCommand, WithLibrary<ProcessCommand, RunProcess>>},
    {"detect", RunAs<DetectRequest, RunDetectCommand>},
    {"preset save", RunAs<PresetCommand, WithLibrary<PresetCommand, RunPresetSave>>},
    {"preset show", RunAs<PresetCommand, WithLibrary<PresetCommand, RunPresetShow>>},
    {"info", RunAs<InfoCommand, WithLibrary<InfoCommand, RunInfoOf>>},
    {"demo", RunAs<DemoCommand, WithLibrary<DemoCommand, RunDemo>>},
};

}  // namespace

int RunCommand(const CommandLine& line) {
    const std::string name = line.command->name;
    for (const CommandRun& run : kRuns)
        if (name == run.name) return run.run(*line.parsed, line.library);
    throw HostError("polflip-host: " + name + " has no code to run it");
}

}  // namespace polflip::host
