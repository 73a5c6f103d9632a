// The commands of polflip-host; each returns the program's exit code and prints its results on
// stdout. Failures are thrown as HostError.
#pragma once

#include <vector>

#include "cli/command_line.h"
#include "plugin/plugin_library.h"
#include "process/process_file.h"
#include "process/process_report.h"

namespace polflip::host {

// The program's commands, in the order its help lists them.
const std::vector<CommandSpec>& Commands();

int RunProcess(const PluginLibrary& library, const Options& options);
int RunPresetSave(const PluginLibrary& library, const Options& options);
int RunPresetShow(const PluginLibrary& library, const Options& options);
int RunInfo(const PluginLibrary& library);
int RunDemo(const PluginLibrary& library, const Options& options);

}  // namespace polflip::host
