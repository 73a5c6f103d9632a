/*
 * Provides the preset tree interface for a host that has no store behind it: reading, finding and
 * writing all throw a HostError that names the path asked for.
 */
#include "preset_tree_file.h"

#include "host_error.h"

namespace polflip::host {

// The host's tree records come with the preset tree library; until then the store is absent.
struct PresetTreeFile::Tree {};

namespace {

// Marked noreturn so that the functions below which promise a value can end in this call without a
// return statement.
[[noreturn]] void Absent(const std::string& path) {
    throw HostError(path + ": this host is built without the preset tree store");
}

}  // namespace

PresetTreeFile::PresetTreeFile(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
// Defaulted here, where Tree is complete, because unique_ptr needs the full type to delete it.
PresetTreeFile::~PresetTreeFile() = default;
PresetTreeFile::PresetTreeFile(PresetTreeFile&&) noexcept = default;

PresetTreeFile PresetTreeFile::Read(const PluginLibrary&, const std::string& path) { Absent(path); }
PresetTreeFile PresetTreeFile::ReadOrCreate(const PluginLibrary&, const std::string& path) { Absent(path); }
CPresetElement* PresetTreeFile::Find(const std::string& elementPath) { Absent(elementPath); }
CPresetElement* PresetTreeFile::FindOrCreate(const std::string& elementPath) { Absent(elementPath); }
void PresetTreeFile::Write(const std::string& path) const { Absent(path); }

}  // namespace polflip::host
