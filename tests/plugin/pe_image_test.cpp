// Reads Polflip.dll's own file as a loader would: the names it exports, the DLLs it imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the whole file into memory and reads its PE headers by hand, so the DLL is examined
// without being loaded into the process. The header helpers find the optional header, whose data
// directories give relative virtual addresses; `Offset` maps these through the section table to
// file positions, and `String` reads the names there. Reads past the end of the file give 0, so a
// file that could not be opened fails `Valid`, which the tests assert before they compare the
// export and import lists.
class PeImage {
public:
    explicit PeImage(const char* path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool Valid() const { return bytes_.size() > 0x40 && U16(0) == 0x5A4D && U32(Nt()) == 0x00004550; }
    bool Is32BitI386() const { return U16(Nt() + 4) == 0x014C && U16(Optional()) == 0x010B; }

    std::vector<std::string> Exports() const {
        std::vector<std::string> names;
        const std::size_t dir = Offset(U32(Optional() + 96));
        if (!dir) return names;
        const std::uint32_t count = U32(dir + 24);
        const std::size_t table = Offset(U32(dir + 32));
        for (std::uint32_t i = 0; i < count; ++i) names.push_back(String(Offset(U32(table + 4 * i))));
        return names;
    }

    std::vector<std::string> ImportedDlls() const {
        std::vector<std::string> dlls;
        // Import descriptors are 20 bytes apart and end with one whose name field, at +12, is 0. A
        // step past the end of the file reads 0 too and stops the walk.
        for (std::size_t d = Offset(U32(Optional() + 104)); d && U32(d + 12); d += 20) {
            dlls.push_back(String(Offset(U32(d + 12))));
        }
        return dlls;
    }

private:
    std::uint32_t U32(std::size_t at) const {
        std::uint32_t v = 0;
        if (at + 4 <= bytes_.size()) std::memcpy(&v, &bytes_[at], 4);
        return v;
    }
    std::uint16_t U16(std::size_t at) const {
        std::uint16_t v = 0;
        if (at + 2 <= bytes_.size()) std::memcpy(&v, &bytes_[at], 2);
        return v;
    }
    std::size_t Nt() const { return U32(0x3C); }
    std::size_t Optional() const { return Nt() + 24; }
    // File offset of a relative virtual address, through the section table; 0 when unmapped.
    std::size_t Offset(std::uint32_t rva) const {
        const std::size_t sections = Optional() + U16(Nt() + 20);
        for (unsigned i = 0; i < U16(Nt() + 6); ++i) {
            const std::size_t s = sections + 40 * i;
            // The larger of virtual and raw size counts as the section's extent. With va 0x1000
            // and raw data at 0x400, rva 0x1010 becomes 0x410.
            const std::uint32_t va = U32(s + 12), size = std::max(U32(s + 8), U32(s + 16));
            if (rva >= va && rva < va + size) return rva - va + U32(s + 20);
        }
        return 0;
    }
    std::string String(std::size_t at) const {
        std::string s;
        while (at && at < bytes_.size() && bytes_[at]) s += bytes_[at++];
        return s;
    }
    std::vector<char> bytes_;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

TEST(PolflipDll, ExportsExactlyTheEntryPointsByTheirPlainNames) {
    PeImage image(POLFLIP_LIBRARY_PATH);
    ASSERT_TRUE(image.Valid());
    EXPECT_TRUE(image.Is32BitI386());
    std::vector<std::string> expected;
    std::stringstream list(POLFLIP_EXPECTED_EXPORTS);
    for (std::string name; std::getline(list, name, ',');) expected.push_back(name);
    // Both lists are sorted, so order does not matter but a missing, extra or repeated name does.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> exports = image.Exports();
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, expected);
}

TEST(PolflipDll, ImportsNothingButSystemDlls) {
    PeImage image(POLFLIP_LIBRARY_PATH);
    ASSERT_TRUE(image.Valid());
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"};
    const std::vector<std::string> imports = image.ImportedDlls();
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(imports.empty());
    for (const std::string& dll : imports) {
        EXPECT_NE(std::find(system.begin(), system.end(), Lower(dll)), system.end()) << dll;
    }
}

}  // namespace
