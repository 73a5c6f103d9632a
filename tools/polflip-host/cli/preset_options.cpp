/*
 * Binds three pairs of options to one PresetLocation and checks afterwards that the pair given is
 * whole. Each option runs a callback that first claims its store through SetStore and then writes
 * its field, so options of two stores clash as the line is read. A missing half shows only at the
 * end, so CheckPreset must run after the parse.
 */
#include "cli/preset_options.h"

#include <CLI/CLI.hpp>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

using Store = PresetLocation::Store;

// The first option read fixes the store; another of the same store passes, and one of a different
// store throws, so --profile a.ini with --tree b.xml is refused in either order.
void SetStore(PresetLocation& preset, Store store) {
    if (preset.store != Store::None && preset.store != store)
        throw UsageError("give one preset store: --profile, --registry or --tree");
    preset.store = store;
}

// An option that names part of one store: its value goes to `field`.
void Part(CLI::App& command, PresetLocation& preset, const char* name, Store store, std::string PresetLocation::*field,
          const char* value, const char* description) {
    command
        .add_option_function<std::string>(
            name,
            [&preset, store, field](const std::string& text) {
                // Claimed before the write, because --section and --subkey share one field.
                SetStore(preset, store);
                preset.*field = text;
            },
            description)
        ->type_name(value)
        ->group("Presets (one of the plug-in's three stores)");
}

}  // namespace

void DeclarePresetOptions(CLI::App& command, PresetLocation& preset) {
    Part(command, preset, "--profile", Store::Profile, &PresetLocation::file, "FILE",
         "a profile (INI) file, with --section");
    Part(command, preset, "--section", Store::Profile, &PresetLocation::section, "NAME",
         "the preset's section of the --profile file");
    Part(command, preset, "--registry", Store::Registry, &PresetLocation::key, "KEY",
         "a key of the registry stand-in, with --subkey, e.g. 'HKEY_CURRENT_USER\\Software\\Polflip'");
    Part(command, preset, "--subkey", Store::Registry, &PresetLocation::section, "NAME",
         "the preset's subkey of the --registry key");
    Part(command, preset, "--tree", Store::Tree, &PresetLocation::file, "FILE.xml",
         "a preset tree kept as XML, with --element");
    Part(command, preset, "--element", Store::Tree, &PresetLocation::element, "PATH",
         "the preset's element in the --tree file, e.g. Presets/FlipLeft");
}

// With no store none of the three tests applies, so no preset at all passes. --section alone
// claims Profile with an empty file and fails here.
void CheckPreset(const PresetLocation& preset) {
    if (preset.store == Store::Profile && (preset.file.empty() || preset.section.empty()))
        throw UsageError("--profile needs a file and --section a name");
    if (preset.store == Store::Registry && (preset.key.empty() || preset.section.empty()))
        throw UsageError("--registry needs a key and --subkey a name");
    if (preset.store == Store::Tree && (preset.file.empty() || preset.element.empty()))
        throw UsageError("--tree needs a file and --element a path");
}

}  // namespace polflip::host
