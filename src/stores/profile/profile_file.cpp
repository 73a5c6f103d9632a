#include "profile_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "profile_text.h"
#include "profile_values.h"

namespace polflip::profile {
namespace {

// The integer read goes through a text buffer of this size, as the system's does: digits past
// it are not seen.
constexpr std::uint32_t kIntegerTextSize = 30;

std::uint32_t CopyOut(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<std::uint32_t>(text.size());
}

// A default for a key loses the spaces at its end (not other blanks, and never its first
// character); the default for a key list is taken as it is.
std::uint32_t CopyFallback(const char* fallback, bool trim, char* buffer, std::uint32_t size) {
    std::string_view text = fallback ? std::string_view(fallback) : std::string_view();
    while (trim && text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
    return CopyOut(CutForBuffer(text, size), buffer);
}

// A list of NUL-terminated names cut to the buffer: when it does not fit, the last name that
// starts in it is cut and the list still ends in two NULs.
std::uint32_t ListSections(const std::string& names, char* buffer, std::uint32_t size) {
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t room = size - 1;
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < names.size()) {
        const std::size_t length = names.find('\0', at) - at;
        if (length + 1 >= room) {
            std::memcpy(buffer + out, names.data() + at, room - 1);
            out += room - 1;
            buffer[out] = '\0';
            buffer[out + 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + out, names.data() + at, length + 1);
        out += length + 1;
        room -= length + 1;
        at += length + 1;
    }
    buffer[out] = '\0';
    return static_cast<std::uint32_t>(out);
}

std::uint32_t ListKeys(const std::string& names, char* buffer, std::uint32_t size) {
    std::size_t left = size;
    std::size_t out = 0;
    std::size_t at = 0;
    bool cut = false;
    while (at < names.size()) {
        if (left <= 2) break;
        const std::size_t length = names.find('\0', at) - at;
        const std::size_t copied = length < left - 2 ? length : left - 2;
        std::memcpy(buffer + out, names.data() + at, copied);
        buffer[out + copied] = '\0';
        out += copied + 1;
        left -= copied + 1;
        at += length + 1;
        if (left < 2) {
            cut = true;
            break;
        }
    }
    if (out == 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (cut || left <= 1) {
        // The last name loses its last byte to the list's second terminator.
        buffer[out - 1] = '\0';
        return size - 2;
    }
    buffer[out] = '\0';
    return static_cast<std::uint32_t>(size - left);
}

// A list is laid out in a buffer of the caller's size, but only its first `length` bytes and
// a terminator reach the caller, as with the system's functions.
template <typename Lister>
std::uint32_t CopyList(Lister lister, const std::string& names, char* buffer, std::uint32_t size) {
    // A list never fills more than its names and two terminators, whatever the size.
    std::string work(std::min<std::size_t>(size, names.size() + 2), '\0');
    const std::uint32_t length = lister(names, work.data(), size);
    std::memcpy(buffer, work.data(), length);
    buffer[length] = '\0';
    return length;
}

std::optional<std::string> ReadText(ProfileStorage& storage, const char* path) {
    if (!path) return std::nullopt;
    FileBytes file = storage.Read(path);
    if (file.status != FileBytes::Status::Read) return std::nullopt;
    return std::move(file.bytes);
}

}  // namespace

bool ProfileStorage::Update(const char* path, const std::function<Edit(const FileBytes&)>& edit) {
    const FileBytes file = Read(path);
    const Edit decided = edit(file);
    switch (decided.action) {
        case Edit::Action::Refuse: return false;
        case Edit::Action::Keep: return true;
        case Edit::Action::Replace: return Replace(path, decided.bytes);
    }
    return false;
}

std::uint32_t GetString(ProfileStorage& storage, const char* section, const char* key, const char* fallback,
                        char* buffer, std::uint32_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    const std::optional<std::string> text = ReadText(storage, path);
    if (!section) {
        if (!text) return CopyOut({}, buffer);
        return CopyList(ListSections, SectionNames(*text), buffer, size);
    }
    if (!key) {
        const std::optional<std::string> names = text ? KeyNames(*text, section) : std::nullopt;
        // A list that starts with an empty name looks empty, and gives the default, as the
        // system's does.
        if (names) {
            const std::uint32_t copied = CopyList(ListKeys, *names, buffer, size);
            if (buffer[0] != '\0') return copied;
        }
        return CopyFallback(fallback, false, buffer, size);
    }
    if (!text) return CopyFallback(fallback, true, buffer, size);
    const std::optional<std::string_view> value = FindValue(*text, section, key);
    if (!value) return CopyFallback(fallback, true, buffer, size);
    return CopyOut(CutForBuffer(*value, size), buffer);
}

std::uint32_t GetInt(ProfileStorage& storage, const char* section, const char* key, std::int32_t fallback,
                     const char* path) {
    if (!section || !key) return 0;
    char text[kIntegerTextSize];
    if (GetString(storage, section, key, "", text, kIntegerTextSize, path) == 0) {
        return static_cast<std::uint32_t>(fallback);
    }
    return ParseInteger(text);
}

bool GetStruct(ProfileStorage& storage, const char* section, const char* key, void* block, std::uint32_t size,
               const char* path) {
    if (!section || !key || !block) return false;
    const std::optional<std::string> text = ReadText(storage, path);
    if (!text) return false;
    const std::optional<std::string_view> value = FindValue(*text, section, key);
    if (!value) return false;
    return DecodeBlock(*value, static_cast<unsigned char*>(block), size);
}

bool WriteString(ProfileStorage& storage, const char* section, const char* key, const char* value, const char* path) {
    if (!section || !path) return false;
    if (key && value && (BreaksLines(section) || BreaksLines(key))) return false;
    using Edit = ProfileStorage::Edit;
    return storage.Update(path, [&](const FileBytes& file) {
        if (file.status == FileBytes::Status::Unreadable || StartsAsUtf16(file.bytes))
            return Edit{Edit::Action::Refuse, {}};
        std::optional<std::string> edited;
        if (!key) {
            edited = DeleteSection(file.bytes, section);
        } else if (!value) {
            edited = DeleteKey(file.bytes, section, key);
        } else {
            edited = SetValue(file.bytes, section, key, value);
        }
        // Nothing to change: the file is left as it is.
        if (!edited) return Edit{Edit::Action::Keep, {}};
        return Edit{Edit::Action::Replace, std::move(*edited)};
    });
}

bool WriteStruct(ProfileStorage& storage, const char* section, const char* key, const void* block, std::uint32_t size,
                 const char* path) {
    if (!block) return WriteString(storage, section, key, nullptr, path);
    if (!key) return false;
    const std::string text = EncodeBlock(static_cast<const unsigned char*>(block), size);
    return WriteString(storage, section, key, text.c_str(), path);
}

}  // namespace polflip::profile
