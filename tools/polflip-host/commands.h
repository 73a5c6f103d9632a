// The commands of polflip-host; each returns the program's exit code and prints its results on
// stdout. Failures are thrown as HostError.
#pragma once

#include <vector>

#include "cli/command_line.h"
#include "detect/detect_command.h"
#include "plugin/plugin_library.h"
#include "process/process_batch.h"
#include "process/process_file.h"
#include "process/process_report.h"

namespace polflip::host {

// The program's commands, in the order its help lists them; each command's options are bound
// to the fields of its request below.
const std::vector<CommandSpec>& Commands();

// Runs the command that `line` parsed (no help or version text), with the plug-in it names;
// the module of the commands holds this and all it reaches.
int RunCommand(const CommandLine& line);

// process: IN into OUT, each IN in place, or many into a folder.
struct ProcessCommand {
    Flags flags;                  // --left, --right, --both
    PresetLocation preset;        // or the flags a preset loads
    ProcessInputs inputs;         // the files, --output-dir, -r, -j
    ProcessRequest each;          // what every file gets; its input and output are set per file
    DetectionSettings detection;  // --auto: what detect compares
    bool resume = false;          // --resume FILE...: finish interrupted --keep-links copy-backs
    bool json = false;            // one JSON object per file on stdout (JSON Lines) in place of the text
};

// preset save, preset show.
struct PresetCommand {
    Flags flags;  // save: what the preset flips
    PresetLocation preset;
    bool quiet = false;
};

// demo.
struct DemoCommand {
    std::string folder;  // where its files go; empty: ./polflip-demo
    bool quiet = false;
};

// info.
struct InfoCommand {};

int RunProcess(const PluginLibrary& library, const ProcessCommand& command);
int RunPresetSave(const PluginLibrary& library, const PresetCommand& command);
int RunPresetShow(const PluginLibrary& library, const PresetCommand& command);
int RunInfo(const PluginLibrary& library);
int RunDemo(const PluginLibrary& library, const DemoCommand& command);

}  // namespace polflip::host
