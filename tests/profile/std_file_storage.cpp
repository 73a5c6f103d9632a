/*
 * Runs the shared profile logic on ordinary files. Logic forwards each call, with its own
 * storage_, to the profile function of the same name; the storage reads a file whole and replaces
 * it whole, so there is no partial update to handle.
 */
#include "std_file_storage.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace polflip::test {
namespace {

namespace fs = std::filesystem;

class Logic final : public ProfileApi {
public:
    std::uint32_t GetInt(const char* section, const char* key, std::int32_t fallback, const char* file) override {
        return profile::GetInt(storage_, section, key, fallback, file);
    }
    std::uint32_t GetString(const char* section, const char* key, const char* fallback, char* buffer,
                            std::uint32_t size, const char* file) override {
        return profile::GetString(storage_, section, key, fallback, buffer, size, file);
    }
    bool GetStruct(const char* section, const char* key, void* block, std::uint32_t size, const char* file) override {
        return profile::GetStruct(storage_, section, key, block, size, file);
    }
    bool WriteString(const char* section, const char* key, const char* value, const char* file) override {
        return profile::WriteString(storage_, section, key, value, file);
    }
    bool WriteStruct(const char* section, const char* key, void* block, std::uint32_t size, const char* file) override {
        return profile::WriteStruct(storage_, section, key, block, size, file);
    }

private:
    StdFileStorage storage_;
};

}  // namespace

profile::FileBytes StdFileStorage::Read(const char* path) {
    profile::FileBytes file;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Tested before the stream, so that an absent file is told apart from one that exists but does
    // not open.
    if (!fs::exists(status)) {
        file.status = profile::FileBytes::Status::Missing;
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    // A directory counts as unreadable even if the platform lets a stream open on it.
    if (!fs::is_regular_file(status) || !in) {
        file.status = profile::FileBytes::Status::Unreadable;
        return file;
    }
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.status = profile::FileBytes::Status::Read;
    return file;
}

bool StdFileStorage::Replace(const char* path, std::string_view bytes) {
    const std::string temporary = std::string(path) + ".new";
    {
        // The inner block closes the stream before the rename, which Windows can refuse while the
        // file is open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed write shows up here at the latest, and the return leaves the file at path as it
        // was.
        if (!out.flush()) return false;
    }
    std::error_code error;
    // Takes the place of an existing file; if it fails, the old content stays and the temporary
    // file is removed.
    fs::rename(temporary, path, error);
    if (!error) return true;
    fs::remove(temporary, error);
    return false;
}

ProfileApi& OurProfileLogic() {
    static Logic api;
    return api;
}

}  // namespace polflip::test
