/*
 * Adapts the store-file helpers to the profile storage interface, folding their detailed results
 * into three read states and a plain success flag.
 */
#include "profile_storage.h"

#include "atomic_file.h"

namespace polflip::profile {

using platform::FileResult;

FileBytes PosixFileStorage::Read(const char* path) {
    platform::FileContent content = platform::ReadStoreFile(path);
    FileBytes file;
    switch (content.result) {
        case FileResult::Ok:
            file.status = FileBytes::Status::Read;
            file.bytes = std::move(content.bytes);
            break;
        case FileResult::Missing: file.status = FileBytes::Status::Missing; break;
        // NotRegular and TooLarge land here, kept apart from Missing so that a file that exists
        // but can't be read isn't taken for an absent one.
        default: file.status = FileBytes::Status::Unreadable; break;
    }
    return file;
}

bool PosixFileStorage::Replace(const char* path, std::string_view bytes) {
    return platform::ReplaceStoreFile(path, bytes, 0666) == FileResult::Ok;
}

bool PosixFileStorage::Update(const char* path, const std::function<Edit(const FileBytes&)>& edit) {
    std::string target;
    if (!platform::FollowLinks(path, target)) return false;
    // Locking the resolved target makes writers that come through different links to one file meet
    // at the same lock.
    const platform::FileLock lock = platform::LockBeside(target);
    if (!lock.valid()) return false;
    // Passes `target`, not `path`, so the edit stays on the locked file even if a link is
    // repointed meanwhile.
    return ProfileStorage::Update(target.c_str(), edit);
}  // the lock file is removed, then the lock released

}  // namespace polflip::profile
