// Polflip.dll's version resource as the system's own functions read it back from the file, the
// way its Properties page does: the numbers and strings of the project's version and licence.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Copies the version resource of a file into one buffer and answers queries from it. The
// constructor leaves the buffer empty on failure, so a test asserts `Found` before it asks for the
// fixed block, the translation pair or a string. Query results point into that buffer, so the
// `VersionInfo` has to outlive the pointer that `Fixed` returns; the other two queries return
// copies.
class VersionInfo {
public:
    explicit VersionInfo(const char* path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        if (!size) return;
        bytes_.resize(size);
        if (!GetFileVersionInfoA(path, 0, size, bytes_.data())) bytes_.clear();
    }
    bool Found() const { return !bytes_.empty(); }

    const VS_FIXEDFILEINFO* Fixed() {
        void* block = nullptr;
        UINT length = 0;
        // The length check keeps a caller from reading fields beyond a block that is too short for
        // the structure.
        if (!VerQueryValueA(bytes_.data(), "\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(block);
    }
    std::vector<WORD> Translation() {
        void* block = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(bytes_.data(), "\\VarFileInfo\\Translation", &block, &length)) return {};
        const WORD* words = static_cast<const WORD*>(block);
        // The length is in bytes: 4 bytes make two WORDs, one language and code page pair.
        return std::vector<WORD>(words, words + length / sizeof(WORD));
    }
    // The value `name` of the US English Unicode table; "(none)" when it is not there.
    std::string String(const char* name) {
        // The table's key is the translation pair in hexadecimal: language 0409, then code page
        // 04B0, which is 1200 in decimal.
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        void* block = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(bytes_.data(), path.c_str(), &block, &length) || !block) return "(none)";
        return static_cast<const char*>(block);
    }

private:
    std::vector<unsigned char> bytes_;
};

TEST(VersionResource, GivesTheProjectsVersionAsNumbers) {
    VersionInfo info(POLFLIP_LIBRARY_PATH);
    ASSERT_TRUE(info.Found()) << "no version resource in " << POLFLIP_LIBRARY_PATH;
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers. Version 1.2.3 would give high 0x00010002 and low
    // 0x00030000, the fourth number being 0.
    const DWORD high = POLFLIP_VERSION_MAJOR << 16 | POLFLIP_VERSION_MINOR, low = POLFLIP_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    // Only flags that the mask declares valid are looked at.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST(VersionResource, NamesTheProductItsMakerAndItsLicence) {
    VersionInfo info(POLFLIP_LIBRARY_PATH);
    ASSERT_TRUE(info.Found());
    EXPECT_EQ(info.Translation(), (std::vector<WORD>{0x0409, 1200}));
    const struct {
        const char* name;
        std::string value;
    } strings[] = {
        {"FileVersion", POLFLIP_VERSION},
        {"ProductVersion", POLFLIP_VERSION},
        {"ProductName", "Polflip"},
        {"FileDescription", "Polflip polarity-flip plug-in"},
        {"CompanyName", "The Polflip project"},
        {"LegalCopyright", "Copyright (c) 2026 The Polflip project. ISC licence."},
        {"OriginalFilename", "Polflip.dll"},
        {"InternalName", "Polflip"},
    };
    // An absent string comes back as "(none)", so it fails the comparison under its own name and
    // the loop goes on.
    for (const auto& s : strings) EXPECT_EQ(info.String(s.name), s.value) << s.name;
}

}  // namespace
