// The files a command with several inputs works on: each input named, the audio files of each
// folder named (of its subfolders too with -r), and where each one's output goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace polflip::host {

struct BatchFile {
    std::string input;
    std::string output;  // the input itself when replaced in place
    uint64_t bytes = 0;  // the input's size, the measure of the work it is
};

struct InputListRequest {
    std::vector<std::string> inputs;  // files and folders, as given
    std::string outputDir;            // empty: each file replaced in place
    bool recursive = false;
};

// An input left out because an earlier input names the same file (device and inode).
struct SameFileSkipped {
    std::string name;
    std::string sameAs;
};

// Files keep their names in outputDir; files found in a folder keep their path below that
// folder. Hidden files (names starting with '.') are skipped in folders, and so is outputDir
// itself when it lies inside one. A file reached by several names (device and inode) is listed
// once, under the first; with `skipped`, each other name (a hard or symbolic link) is added to
// it. Throws HostError (usage) when two inputs would write the same output. An input that
// cannot be read stays in the list: its job fails and says why.
std::vector<BatchFile> ListInputs(const InputListRequest& request, std::vector<SameFileSkipped>* skipped = nullptr);

// Throws HostError (usage) when two of `files` would write the same output.
void RefuseSharedOutputs(const std::vector<BatchFile>& files);

// Whether a path is a folder (following links).
bool IsFolder(const std::string& path);

}  // namespace polflip::host
