// Presets in the plug-in's three stores, reached as a host reaches them: a profile file and
// section passed by name, a registry key opened with the library's own registry functions, or
// an element of a preset tree that the host builds from an XML file.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "plugin/plugin_library.h"

namespace polflip::host {

// A new instance with the preset's flags (Initialize, or InitializeXml for a tree). Throws
// HostError when the preset's file or key does not exist.
Instance LoadPresetInstance(const PluginLibrary& library, const PresetLocation& preset);

// Stores the instance's flags in the preset, then loads them back to make sure they are there.
void SavePresetInstance(const PluginLibrary& library, const PresetLocation& preset, const Instance& instance);

// "profile file FILE, section NAME", and the like.
std::string Describe(const PresetLocation& preset);

}  // namespace polflip::host
