// The help texts, made from the command table and from each command's declared options, so that
// what --help lists is what the parser takes.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace polflip::host {

// The program's: its usage, the commands with their summaries, and `program`'s options.
std::string ProgramHelp(const std::vector<CommandSpec>& commands, const CLI::App& program);

// A group's, such as "preset": the usage and summary of each of its commands.
std::string GroupHelp(const std::vector<CommandSpec>& commands, const std::string& group);

// A command's: usage, what it does, its options by group, notes and examples.
std::string CommandHelp(const CommandSpec& command, const CLI::App& declared);

}  // namespace polflip::host
