// The options that name a preset in one of the plug-in's three stores, which process and the
// preset commands share.
#pragma once

#include "cli/command_line.h"

namespace polflip::host {

// --profile/--section, --registry/--subkey, --tree/--element, in the group "Presets".
void DeclarePresetOptions(CLI::App& command, PresetLocation& preset);

// One store, given whole, or none; throws UsageError.
void CheckPreset(const PresetLocation& preset);

}  // namespace polflip::host
