#include "batch/input_list.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "cli/host_error.h"
#include "files/same_file.h"

namespace polflip::host {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative values other than EOF, which a plain
    // char can hold in a non-ASCII name.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::set<std::string> AudioExtensions() {
    // MPEG layers I and II too: read like the rest, and refused by name where they cannot be written.
    std::set<std::string> names{"wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus",
                                "mp3", "mp2",  "mp1", "caf",  "w64",  "rf64", "au",  "snd"};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
            names.insert(Lower(info.extension));
    }
    return names;
}

// Audio file name extensions looked for in folders: libsndfile's own list and a few more names
// in use for the same formats (aif, aiff, oga...).
bool HasAudioExtension(const std::string& name) {
    static const std::set<std::string> extensions = AudioExtensions();
    const std::size_t dot = name.rfind('.');
    // A dot in first place does not count: ".wav" has no extension, while "take.WAV" gives "wav"
    // and matches.
    return dot != std::string::npos && dot > 0 && extensions.count(Lower(name.substr(dot + 1)));
}

uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    // A file that cannot be examined counts as 0 bytes, so it adds nothing to the total work.
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// Audio files below `folder`, sorted, as paths relative to it.
std::vector<fs::path> FolderFiles(const fs::path& folder, bool recursive, const std::string& outputDir) {
    std::vector<fs::path> found;
    std::error_code error;
    auto visit = [&](const fs::directory_entry& entry, auto& iterator) {
        const std::string name = entry.path().filename().string();
        const bool hidden = !name.empty() && name[0] == '.';
        std::error_code e;
        if (entry.is_directory(e)) {
            if constexpr (std::is_same_v<std::decay_t<decltype(iterator)>, fs::recursive_directory_iterator>) {
                if (hidden || (!outputDir.empty() && SameFile(entry.path().string(), outputDir)))
                    iterator.disable_recursion_pending();
            }
            return;
        }
        if (!hidden && entry.is_regular_file(e) && HasAudioExtension(name))
            found.push_back(entry.path().lexically_relative(folder));
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            visit(*it, it);
    } else {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) visit(*it, it);
    }
    if (error) throw HostError(folder.string() + ": cannot list the folder: " + error.message());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<BatchFile> ListInputs(const InputListRequest& request, std::vector<SameFileSkipped>* skipped) {
    std::vector<BatchFile> files;
    // A file reached by several names (links, a folder given twice) is taken once, by the first;
    // the other names go to `skipped`, when asked for.
    FilesMet seen;
    auto add = [&](const fs::path& input, const fs::path& relative) {
        if (const std::string* first = seen.Met(input.string())) {
            if (skipped && input.string() != *first) skipped->push_back({input.string(), *first});
            return;
        }
        BatchFile file;
        file.input = input.string();
        file.output = request.outputDir.empty() ? file.input : (fs::path(request.outputDir) / relative).string();
        file.bytes = SizeOf(file.input);
        files.push_back(std::move(file));
    };
    for (const std::string& input : request.inputs) {
        if (!IsFolder(input)) {
            add(input, fs::path(input).filename());
            continue;
        }
        for (const fs::path& relative : FolderFiles(input, request.recursive, request.outputDir))
            add(fs::path(input) / relative, relative);
    }
    // Nothing at the top of a folder, audio below it: say how to take that.
    if (files.empty() && !request.recursive) {
        for (const std::string& input : request.inputs) {
            if (!IsFolder(input)) continue;
            const std::size_t below = FolderFiles(input, true, request.outputDir).size();
            if (below)
                throw HostError(input + ": no audio files in the folder itself, " + std::to_string(below) +
                                " in its subfolders; add -r to take those");
        }
    }
    RefuseSharedOutputs(files);
    return files;
}

void RefuseSharedOutputs(const std::vector<BatchFile>& files) {
    // Nothing lost: two inputs never write one output, and one file is never done twice.
    std::map<std::string, std::string> writers;
    for (const BatchFile& file : files) {
        const std::string key = SameFileKey(file.output);
        const auto [at, added] = writers.emplace(key, file.input);
        if (!added)
            throw HostError(file.output + ": both " + at->second + " and " + file.input + " would be written there",
                            kExitUsage);
    }
}

}  // namespace polflip::host
