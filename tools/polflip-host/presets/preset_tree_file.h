// A preset tree kept as an XML file: elements and attributes as XML elements and attributes,
// read into the host's tree records for the plug-in and written back after a save.
#pragma once

#include <memory>
#include <string>

#include "plugin/plugin_library.h"

struct CPresetElement;

namespace polflip::host {

class PresetTreeFile {
public:
    // Reads an existing file; throws HostError naming it and the cause.
    static PresetTreeFile Read(const PluginLibrary& library, const std::string& path);
    // Reads the file, or starts an empty tree when it does not exist.
    static PresetTreeFile ReadOrCreate(const PluginLibrary& library, const std::string& path);
    ~PresetTreeFile();
    PresetTreeFile(PresetTreeFile&&) noexcept;
    PresetTreeFile& operator=(PresetTreeFile&&) = delete;

    // The element at a path of element names separated by '/', below the root element.
    CPresetElement* Find(const std::string& elementPath);
    CPresetElement* FindOrCreate(const std::string& elementPath);
    // Writes the tree as XML through a temporary file.
    void Write(const std::string& path) const;

    struct Tree;

private:
    explicit PresetTreeFile(std::unique_ptr<Tree> tree);
    std::unique_ptr<Tree> tree_;
};

}  // namespace polflip::host
