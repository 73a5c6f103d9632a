// libFuzzer target for the profile text logic: the input is a profile file. Every read runs on
// it with names taken from the file and fixed ones, with small buffers; every edit runs too,
// and what a write sets must read back while every other key keeps its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stores/profile/profile_file.h"
#include "stores/profile/profile_text.h"
#include "stores/profile/profile_values.h"

namespace {

using namespace polflip::profile;

class MemoryStorage final : public ProfileStorage {
public:
    explicit MemoryStorage(std::string text) : text_(std::move(text)) {}
    FileBytes Read(const char*) override { return FileBytes{FileBytes::Status::Read, text_}; }
    bool Replace(const char*, std::string_view bytes) override {
        text_.assign(bytes);
        return true;
    }

private:
    std::string text_;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

// A few section and key names that the file holds, after the fixed ones.
void Harvest(std::string_view text, std::vector<std::string>& sections, std::vector<std::string>& keys) {
    LineCursor cursor(text);
    Line line;
    int found = 0;
    while (cursor.Next(line) && found < 64) {
        const LineMeaning m = Interpret(text, line);
        if (m.kind == LineKind::Section && sections.size() < 6) sections.emplace_back(m.name);
        if (m.kind == LineKind::Entry && keys.size() < 5) keys.emplace_back(m.name);
        ++found;
    }
}

void Reads(std::string_view text, const std::string& section, const std::string& key) {
    MemoryStorage storage{std::string(text)};
    for (std::uint32_t size : {1u, 3u, 1024u}) {
        std::vector<char> buffer(size);
        const std::uint32_t got = GetString(storage, section.c_str(), key.c_str(), " d ", buffer.data(), size, "f");
        Check(got < size && buffer[got] == '\0');
    }
    GetInt(storage, section.c_str(), key.c_str(), 5, "f");
    unsigned char block[4];
    for (std::uint32_t size : {0u, 1u, 4u}) GetStruct(storage, section.c_str(), key.c_str(), block, size, "f");
}

void Lists(std::string_view text, const std::string& section) {
    MemoryStorage storage{std::string(text)};
    for (std::uint32_t size = 1; size <= 12; ++size) {
        std::vector<char> buffer(size);
        Check(GetString(storage, section.c_str(), nullptr, "d", buffer.data(), size, "f") < size);
        Check(GetString(storage, nullptr, nullptr, "d", buffer.data(), size, "f") < size);
    }
}

struct Pair {
    std::string section, key;
    std::optional<std::string_view> value;  // in the unedited text
};

void Writes(std::string_view text, const std::string& section, const std::string& key, const std::vector<Pair>& pairs) {
    const std::optional<std::string> set = SetValue(text, section, key, "fuzz");
    const std::string after = set ? *set : std::string(text);
    const std::string_view wanted = TrimBlanks(key);
    // Names that the file form cannot hold read back as something else: a key with a line end
    // or '=', or one that starts like a header or a byte order mark; a section with a line end
    // or ']'; NUL ends any name.
    auto holds = [](std::string_view name, const char* breaking) {
        return name.find_first_of(breaking) == std::string_view::npos && name.find('\0') == std::string_view::npos;
    };
    const bool plain = holds(wanted, "=\r\n") && holds(section, "\r\n]") && (wanted.empty() || wanted.front() != '[') &&
                       ByteOrderMarkLength(wanted) == 0;
    if (!plain) return;
    Check(FindValue(after, section, key) == std::optional<std::string_view>("fuzz"));
    for (const Pair& p : pairs) {
        if (SameName(TrimBlanks(p.section), TrimBlanks(section)) && SameName(TrimBlanks(p.key), wanted)) continue;
        Check(p.value == FindValue(after, p.section, p.key));
    }
    if (const std::optional<std::string> removed = DeleteKey(after, section, std::string(wanted))) {
        Check(removed->size() < after.size());
    }
    if (const std::optional<std::string> removed = DeleteSection(text, section)) Check(removed->size() < text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sections = {"S", "", "  s "};
    std::vector<std::string> keys = {"A", " key "};
    Harvest(text, sections, keys);
    std::vector<Pair> pairs;
    for (const std::string& s : sections) {
        for (const std::string& k : keys) pairs.push_back({s, k, FindValue(text, s, k)});
    }
    for (const std::string& s : sections) Lists(text, s);
    for (const Pair& p : pairs) {
        Reads(text, p.section, p.key);
        Writes(text, p.section, p.key, pairs);
    }
    MemoryStorage storage{std::string(text)};
    const unsigned char bytes[] = {0x00, 0x7F, 0xFF};
    // A UTF-16 file is never written into.
    Check(WriteStruct(storage, "S", "Block", bytes, sizeof bytes, "f") == !StartsAsUtf16(text));
    if (StartsAsUtf16(text)) return 0;
    unsigned char back[sizeof bytes];
    Check(GetStruct(storage, "S", "Block", back, sizeof back, "f"));
    Check(std::memcmp(back, bytes, sizeof bytes) == 0);
    return 0;
}
