// The five profile-file operations on a named file, with the results the system's functions
// give. Platform-neutral: the file itself is reached through a ProfileStorage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace polflip::profile {

struct FileBytes {
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Missing;
    std::string bytes;
};

class ProfileStorage {
public:
    virtual ~ProfileStorage() = default;
    virtual FileBytes Read(const char* path) = 0;
    // Puts `bytes` in place of the file's content as one step: afterwards the file holds either
    // its old content or the new one. False when it did not happen; the file is as it was.
    virtual bool Replace(const char* path, std::string_view bytes) = 0;

    // What an edit of a file's bytes decides: refuse the write, leave the file, or replace it.
    struct Edit {
        enum class Action { Refuse, Keep, Replace } action = Action::Keep;
        std::string bytes;
    };
    // One read-modify-write of the file: reads it, hands its bytes to `edit` and does what that
    // decides. True when the file now holds the edit (or needed none). A storage whose files
    // other processes write too keeps them out from the read to the replacement.
    virtual bool Update(const char* path, const std::function<Edit(const FileBytes&)>& edit);
};

std::uint32_t GetInt(ProfileStorage& storage, const char* section, const char* key, std::int32_t fallback,
                     const char* path);
// Copies into `buffer` (of `size` bytes) and returns the length copied, terminator excluded.
// A null section lists the section names, a null key the section's keys, each followed by a NUL
// and the list by one more.
std::uint32_t GetString(ProfileStorage& storage, const char* section, const char* key, const char* fallback,
                        char* buffer, std::uint32_t size, const char* path);
bool GetStruct(ProfileStorage& storage, const char* section, const char* key, void* block, std::uint32_t size,
               const char* path);
// A null value deletes the key, a null key the whole section. Refused (false, the file as it
// was): a section or key name holding CR or LF, and any write into a UTF-16 file.
bool WriteString(ProfileStorage& storage, const char* section, const char* key, const char* value, const char* path);
// A null block deletes the key.
bool WriteStruct(ProfileStorage& storage, const char* section, const char* key, const void* block, std::uint32_t size,
                 const char* path);

}  // namespace polflip::profile
