#include "registry_file_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "atomic_file.h"
#include "stores/registry/registry_text.h"

namespace polflip::platform {
namespace {

using registry::Result;

// Creates the missing directories of `dir`, private to the user as configuration is.
bool MakeDirectories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// What a call answers for a read or replacement of the store file: a folder, FIFO or device as
// CreateFile answers for a folder; one over the size limit as Windows answers for a file too
// large to handle.
Result ResultOf(platform::FileResult result) {
    switch (result) {
        case platform::FileResult::Ok: return registry::kSuccess;
        case platform::FileResult::NotRegular: return registry::kAccessDenied;
        case platform::FileResult::TooLarge: return registry::kFileTooLarge;
        default: return registry::kRegistryIoFailed;
    }
}

Result Parse(const std::string& bytes, registry::Document& out, registry::TextForm* form = nullptr) {
    return registry::ParseRegistryText(bytes, out, nullptr, form) ? registry::kSuccess : registry::kBadDatabase;
}

}  // namespace

std::string RegistryFilePath() {
    if (const char* path = std::getenv("POLFLIP_REGISTRY"); path && *path) return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::string(config) + "/polflip/registry.reg";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/polflip/registry.reg";
    }
    return {};
}

Result RegistryFile::Read(registry::Document& out) {
    const platform::FileContent file = platform::ReadStoreFile(path_.c_str());
    out = registry::Document();
    if (file.result == platform::FileResult::Missing) return registry::kSuccess;
    if (file.result != platform::FileResult::Ok) return ResultOf(file.result);
    return Parse(file.bytes, out);
}

Result RegistryFile::Modify(const std::function<Result(registry::Document&)>& change) {
    if (!MakeDirectories(DirectoryOf(path_))) return registry::kRegistryIoFailed;
    const FileLock lock = LockBeside(path_);
    if (!lock.valid()) return registry::kRegistryIoFailed;
    const platform::FileContent file = platform::ReadStoreFile(path_.c_str());
    const bool exists = file.result == platform::FileResult::Ok;
    if (!exists && file.result != platform::FileResult::Missing) return ResultOf(file.result);
    registry::Document document;
    registry::TextForm form;
    if (exists) {
        if (Result r = Parse(file.bytes, document, &form)) return r;
    }
    // The file is written back in its own encoding; one whose characters the document could
    // not hold is left as it is rather than rewritten with '?' in their place.
    if (form.lossy) return registry::kNoUnicodeTranslation;
    if (Result r = change(document)) return r;
    const std::string text = registry::SerializeRegistryText(document, form.utf16);
    if (exists && text == file.bytes) return registry::kSuccess;
    return ResultOf(platform::ReplaceStoreFile(path_.c_str(), text, 0600));
}  // the lock file is removed, then the lock released

}  // namespace polflip::platform
