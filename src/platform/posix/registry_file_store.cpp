#include "registry_file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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

// "<file>.lock" beside the store; for a name too long to take the suffix, a short name made
// from a hash of it (FNV-1a), which every writer of that store computes alike.
std::string LockPath(const std::string& path) {
    constexpr std::size_t kLongestName = 255;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() + 5 <= kLongestName) return path + ".lock";
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    char shortName[48];
    std::snprintf(shortName, sizeof shortName, ".polflip-%016llx.lock", static_cast<unsigned long long>(hash));
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + shortName;
}

// What a call answers for a read or replacement of the store file: a folder, FIFO or device as
// CreateFile answers for a folder; one over the size limit as Windows answers for a file too
// large to handle.
Result ResultOf(platform::FileResult result) {
    switch (result) {
        case platform::FileResult::Ok:
            return registry::kSuccess;
        case platform::FileResult::NotRegular:
            return registry::kAccessDenied;
        case platform::FileResult::TooLarge:
            return registry::kFileTooLarge;
        default:
            return registry::kRegistryIoFailed;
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
    FileDescriptor lock(open(LockPath(path_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
    if (lock.get() < 0) return registry::kRegistryIoFailed;
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return registry::kRegistryIoFailed;
    }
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
}  // the lock goes with its descriptor

}  // namespace polflip::platform
