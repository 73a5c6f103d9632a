// The registry calls that the library and hosts make, with the platform's results, buffer
// rules and access checks. Under Wine every case runs against advapi32 and against our
// stand-in, and both must give the results written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "registry_functions.h"

namespace polflip::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Each test runs once for every function table that Registries() returns, and reaches the registry
// through reg alone. It starts with its own key under HKEY_CURRENT_USER, named after the test, so
// tests do not see each other's values.
class RegistryCalls : public testing::TestWithParam<const RegistryFunctions*> {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchKey>(reg, CurrentTestName());
        // Full access lets a test both set and read through key. If this assertion fails, gtest
        // skips the test body but still runs TearDown.
        ASSERT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, scratch_->path().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The key is still null when SetUp did not get as far as creating it.
        if (key) reg.CloseKey(key);
        scratch_.reset();
    }

    // Stores below the test's own key unless another handle is given. A null name means the
    // default value. A failed assertion here only leaves this helper; the calling test goes on.
    void Set(const char* name, DWORD type, const Bytes& data, HKEY where = nullptr) {
        ASSERT_EQ(reg.SetValueEx(where ? where : key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS)
            << name;
    }

    const RegistryFunctions& reg = *GetParam();
    std::unique_ptr<ScratchKey> scratch_;
    HKEY key = nullptr;
};

// Becomes the suffix of the test name, so gtest needs each label to be unique and made of letters,
// digits and underscores.
std::string Label(const testing::TestParamInfo<const RegistryFunctions*>& info) { return info.param->label; }

TEST_P(RegistryCalls, OpenNeverCreatesAndCreateSaysWhichItDid) {
    const std::string sub = scratch_->Child("Fresh");
    // Starts as a value that is not null, so the null check after the failed open proves that the
    // call itself cleared it.
    HKEY opened = reinterpret_cast<HKEY>(&opened);
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opened, nullptr) << "a failed open leaves no handle behind";
    // Repeats the same open: had the first one created the key, this one would succeed.
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);

    DWORD disposition = 0;
    HKEY created = nullptr;
    ASSERT_EQ(
        reg.CreateKeyEx(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(reg.CloseKey(created), ERROR_SUCCESS);
    // Reaches the key just made by another route, relative to the open handle and in upper case,
    // so the disposition has to change from created to opened.
    ASSERT_EQ(reg.CreateKeyEx(key, "FRESH", 0, nullptr, 0, KEY_WRITE, nullptr, &created, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY)) << "key names ignore case";
    EXPECT_EQ(reg.CloseKey(created), ERROR_SUCCESS);

    // The whole path ignores case; trailing and doubled separators name the same key.
    std::string upper = sub;
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& path :
         {upper, sub + "\\", std::string(kTestRoot) + "\\\\" + CurrentTestName() + "\\Fresh"}) {
        ASSERT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS) << path;
        EXPECT_EQ(reg.CloseKey(opened), ERROR_SUCCESS);
    }
}

TEST_P(RegistryCalls, ValuesKeepTheirTypeNumberAndBytes) {
    // The type number is only a label to the registry: a REG_DWORD of three bytes and the unknown
    // type 0x12345 must come back exactly as set. The longest row has seven bytes, so the 16-byte
    // buffer below has a guard byte left after every value.
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"None", REG_NONE, {1, 0, 0, 0}},
        {"Dword", REG_DWORD, {0x44, 0x33, 0x22, 0x11}},
        {"ShortDword", REG_DWORD, {0x44, 0x33, 0x22}},
        {"Binary", REG_BINARY, {0, 0xFF, 0x80, 0x0A, 0x0D}},
        {"Empty", REG_BINARY, {}},
        {"Odd type", 0x12345, {1, 2}},
        {"Text", REG_SZ, {'h', 'i', ' ', '"', '\\', 0xE9, 0}},
        {"Quote\"And\\Slash", REG_NONE, {7}},
    };
    // All rows are stored before the first is read, so a value that disturbed another one would
    // show.
    for (const auto& c : cases) Set(c.name, c.type, c.data);
    for (const auto& c : cases) {
        unsigned char buffer[16];
        std::memset(buffer, 0xCC, sizeof buffer);
        DWORD type = 99, size = sizeof buffer;
        ASSERT_EQ(reg.QueryValueEx(key, c.name, nullptr, &type, buffer, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.data.size()) << c.name;
        EXPECT_EQ(Bytes(buffer, buffer + size), c.data) << c.name;
        EXPECT_EQ(buffer[size], 0xCC) << c.name << ": nothing written past the value";
    }
}

TEST_P(RegistryCalls, NarrowStringDataIsKeptTerminated) {
    // String types gain one zero byte when the data does not end in one: "abc" goes in as three
    // bytes and comes back as four. Data of length zero stays empty, and a multi-string gets a
    // single zero, not the pair that would properly end its list.
    const struct {
        const char* name;
        DWORD type;
        Bytes stored, read;
    } cases[] = {
        {"Unterminated", REG_SZ, {'a', 'b', 'c'}, {'a', 'b', 'c', 0}},
        {"Terminated", REG_SZ, {'a', 'b', 'c', 0}, {'a', 'b', 'c', 0}},
        {"Empty", REG_SZ, {}, {}},
        {"Expand", REG_EXPAND_SZ, {'%', 'X', '%'}, {'%', 'X', '%', 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b'}, {'a', 0, 'b', 0}},
    };
    for (const auto& c : cases) Set(c.name, c.type, c.stored);
    for (const auto& c : cases) {
        unsigned char buffer[16];
        DWORD size = sizeof buffer;
        ASSERT_EQ(reg.QueryValueEx(key, c.name, nullptr, nullptr, buffer, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(Bytes(buffer, buffer + size), c.read) << c.name;
    }
}

// A buffer too small for the value gets none of it: the result says so and names the size.
TEST_P(RegistryCalls, QueryWithEveryBufferSize) {
    // Stored as Len0 to Len3, with lengths 0, 2, 4 and 6. The first column of the cases is an
    // index into this array, not a length.
    const Bytes values[] = {{}, {0xAA, 0xBB}, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}};
    for (std::size_t v = 0; v < std::size(values); ++v) Set(("Len" + std::to_string(v)).c_str(), REG_NONE, values[v]);
    const struct {
        std::size_t value;
        DWORD capacity;
        LONG result;
    } cases[] = {
        /* 0 */ {0, 0, ERROR_SUCCESS},   {0, 4, ERROR_SUCCESS},   {1, 0, ERROR_MORE_DATA},
        {1, 1, ERROR_MORE_DATA},
        /* 4 */ {1, 4, ERROR_SUCCESS},   {2, 3, ERROR_MORE_DATA}, {2, 4, ERROR_SUCCESS},
        {3, 4, ERROR_MORE_DATA},
        /* 8 */ {3, 5, ERROR_MORE_DATA}, {3, 6, ERROR_SUCCESS},   {3, 16, ERROR_SUCCESS},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Bytes& value = values[c.value];
        const std::string name = "Len" + std::to_string(c.value);
        unsigned char buffer[20];
        std::memset(buffer, 0xCC, sizeof buffer);
        DWORD size = c.capacity, type = 99;
        EXPECT_EQ(reg.QueryValueEx(key, name.c_str(), nullptr, &type, buffer, &size), c.result) << "case " << i;
        // The size comes back as the full length on success and on failure alike: case 5 offers 3
        // bytes for a 4-byte value, gets ERROR_MORE_DATA and reads 4 here.
        EXPECT_EQ(size, value.size()) << "case " << i;
        EXPECT_EQ(type, static_cast<DWORD>(REG_NONE)) << "case " << i;
        // On failure nothing counts as copied, so the loop below expects the guard pattern in the
        // whole buffer, including the part that would have fitted.
        const std::size_t copied = c.result == ERROR_SUCCESS ? value.size() : 0;
        EXPECT_EQ(Bytes(buffer, buffer + copied), Bytes(value.begin(), value.begin() + copied)) << "case " << i;
        for (std::size_t b = copied; b < sizeof buffer; ++b)
            ASSERT_EQ(buffer[b], 0xCC) << "case " << i << " byte " << b;

        // No value has length 77, so a size that the call forgot to set would be noticed. With a
        // null buffer the incoming size does not matter and the call succeeds.
        size = 77;
        EXPECT_EQ(reg.QueryValueEx(key, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS) << "case " << i;
        EXPECT_EQ(size, value.size()) << "case " << i << ": without a buffer only the size";
    }
}

TEST_P(RegistryCalls, AMissingValue) {
    unsigned char buffer[4];
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD type = 99, size = sizeof buffer;
    EXPECT_EQ(reg.QueryValueEx(key, "Missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
    // The type is reset although the call fails, while the size keeps the caller's 4. Without a
    // buffer, as in the second query, the size becomes 0 instead.
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 0xCC);
    size = 77;
    EXPECT_EQ(reg.QueryValueEx(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, 0u);
}

TEST_P(RegistryCalls, ValueNamesIgnoreCaseAndTheDefaultValueHasTwoNames) {
    Set("Six", REG_NONE, {6});
    // Replaces the value set as "Six", both type and data, instead of adding a second one.
    Set("SIX", REG_BINARY, {6, 6});
    Set(nullptr, REG_SZ, {'d', 0});
    unsigned char buffer[8];
    DWORD type = 0, size = sizeof buffer;
    ASSERT_EQ(reg.QueryValueEx(key, "six", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 2u);
    // The size is both input and output. The query before left 2 in it, so it has to be set to the
    // capacity again before each call.
    size = sizeof buffer;
    ASSERT_EQ(reg.QueryValueEx(key, "", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{'d', 0}));

    char name[32];
    DWORD nameSize = sizeof name;
    // The test has stored two values, the default one and "Six", at indexes 0 and 1; an item at
    // index 2 would mean that "SIX" had become a value of its own.
    EXPECT_EQ(reg.EnumValue(key, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS)
        << "one value per name";
}

TEST_P(RegistryCalls, EnumerationOrderAndItsBuffers) {
    for (const char* name : {"b", "Dw", "a_b", "aB", ""}) Set(name, REG_DWORD, {1, 0, 0, 0});
    std::vector<std::string> order;
    for (DWORD i = 0;; ++i) {
        char name[32];
        DWORD nameSize = sizeof name, type = 0, size = 0;
        // A null data pointer with size 0 is a plain question for the length, so this succeeds and
        // reports 4 instead of ERROR_MORE_DATA.
        const LONG result = reg.EnumValue(key, i, name, &nameSize, nullptr, &type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        // The name length that comes back leaves out the terminator, although the capacity passed
        // in has to include it.
        EXPECT_EQ(nameSize, std::strlen(name));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(size, 4u);
        order.push_back(name);
        // Stops the test if an enumeration never reports its end.
        ASSERT_LT(i, 10u);
    }
    // The names sort as if in lower case: '_' is 0x5F, below 'b' (0x62) but above 'B' (0x42), so
    // folding to upper case would put "aB" before "a_b". Plain byte order would put "Dw" before
    // "b". The default value, with its empty name, comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"", "a_b", "aB", "b", "Dw"}));

    // "Dw" is value 4. A name buffer without room for the terminator gets what fits.
    for (DWORD capacity : {0u, 1u, 2u, 3u}) {
        char name[8];
        std::memset(name, 'z', sizeof name);
        DWORD nameSize = capacity, type = 0, size = 16;
        unsigned char data[16];
        const LONG result = reg.EnumValue(key, 4, name, &nameSize, nullptr, &type, data, &size);
        EXPECT_EQ(result, capacity < 3 ? ERROR_MORE_DATA : ERROR_SUCCESS) << capacity;
        // A name buffer that is too small gets its own capacity back, not the length it would
        // need, so a caller cannot size the next attempt from it.
        EXPECT_EQ(nameSize, capacity < 3 ? capacity : 2u) << capacity;
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << capacity;
        EXPECT_EQ(size, 4u) << capacity;
        // Capacity 2 gives "D" and a terminator, capacity 1 only the terminator, and capacity 0
        // leaves the 'z' that was there. Capacity 3 holds all of "Dw".
        const std::string expected = capacity == 0 ? "z" : std::string("Dw").substr(0, capacity - 1) + '\0';
        EXPECT_EQ(std::string(name, expected.size()), expected) << capacity;
    }
    char name[8];
    std::memset(name, 'z', sizeof name);
    unsigned char data[8];
    std::memset(data, 0xCC, sizeof data);
    // Here the name has room but the data is one byte short. Unlike a short name, this leaves both
    // buffers and the name size untouched; only the data size changes, to the 4 bytes needed.
    DWORD nameSize = sizeof name, size = 3;
    EXPECT_EQ(reg.EnumValue(key, 4, name, &nameSize, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(nameSize, sizeof name);
    EXPECT_EQ(name[0], 'z');
    EXPECT_EQ(data[0], 0xCC);
    nameSize = sizeof name;
    EXPECT_EQ(reg.EnumValue(key, 99, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_P(RegistryCalls, AHandleDoesWhatItsAccessAllows) {
    Set("V", REG_NONE, {1, 2, 3, 4});
    unsigned char buffer[4];
    char name[8];
    // Querying and enumerating both need KEY_QUERY_VALUE, which KEY_READ contains and KEY_WRITE
    // does not; setting needs KEY_SET_VALUE, which is the other way round. Case 3 shows that
    // opening with no rights succeeds and that the refusal comes with each later call.
    const struct {
        REGSAM access;
        LONG query, set, enumerate;
    } cases[] = {
        /* 0 */ {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        /* 1 */ {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        /* 2 */ {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        /* 3 */ {0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        /* 4 */ {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HKEY handle = nullptr;
        ASSERT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, scratch_->path().c_str(), 0, cases[i].access, &handle),
                  ERROR_SUCCESS);
        DWORD size = sizeof buffer;
        EXPECT_EQ(reg.QueryValueEx(handle, "V", nullptr, nullptr, buffer, &size), cases[i].query) << "case " << i;
        // Writes "W" and not "V", so the value that the other rows query stays as it is and
        // remains the first one enumerated.
        EXPECT_EQ(reg.SetValueEx(handle, "W", 0, REG_NONE, buffer, 4), cases[i].set) << "case " << i;
        DWORD nameSize = sizeof name;
        EXPECT_EQ(reg.EnumValue(handle, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), cases[i].enumerate)
            << "case " << i;
        EXPECT_EQ(reg.CloseKey(handle), ERROR_SUCCESS);
    }
}

TEST_P(RegistryCalls, ArgumentsThePlatformRefuses) {
    // Has the high bit set as the predefined roots have, but is refused as a root.
    const HKEY unknownRoot = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000009u));
    unsigned char buffer[4] = {};
    DWORD size = 4, reserved = 0, nameSize = 4;
    char name[4];
    HKEY out = nullptr;
    EXPECT_EQ(reg.OpenKeyEx(nullptr, "Software", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.OpenKeyEx(unknownRoot, "Software", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.CreateKeyEx(nullptr, "Software", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.QueryValueEx(nullptr, "V", nullptr, nullptr, buffer, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.SetValueEx(nullptr, "V", 0, REG_NONE, buffer, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.EnumValue(nullptr, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.DeleteKey(nullptr, "Software"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.CloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.CloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234))), ERROR_INVALID_HANDLE);
    // Closing a root succeeds without ending its use: the calls further down still go through
    // HKEY_CURRENT_USER and fail for their path, not for the handle.
    EXPECT_EQ(reg.CloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(reg.CloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    // The pointer itself is refused, since the word it points to is zero. No value "V" was ever
    // stored in this test, so the result also shows that arguments are checked before the value is
    // looked up; otherwise it would be ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(reg.QueryValueEx(key, "V", &reserved, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.QueryValueEx(key, "V", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.EnumValue(key, 0, nullptr, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.EnumValue(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.EnumValue(key, 0, name, &nameSize, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.CreateKeyEx(key, "X", 5, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr), ERROR_INVALID_PARAMETER);
    // A null pointer is an error only together with a length; this is the one refusal here that is
    // not ERROR_INVALID_PARAMETER or about a handle or path.
    EXPECT_EQ(reg.SetValueEx(key, "V", 0, REG_BINARY, nullptr, 5), ERROR_NOACCESS);
    // Null is refused, whereas an empty name would mean the key behind the handle itself, as
    // DeletingKeys uses it.
    EXPECT_EQ(reg.DeleteKey(key, nullptr), ERROR_INVALID_PARAMETER);
    // This key exists, since SetUp made it, so only the backslash in front can be what makes the
    // calls fail.
    const std::string leading = "\\" + scratch_->path();
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, leading.c_str(), 0, KEY_READ, &out), ERROR_BAD_PATHNAME);
    EXPECT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, leading.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
              ERROR_BAD_PATHNAME);
}

// A failed open or create clears the caller's handle, except where the platform refuses the call
// before it looks at the key: a null key or a reserved word not zero leave the handle as it was.
TEST_P(RegistryCalls, WhatAFailedOpenOrCreateLeavesInTheCallersHandle) {
    const HKEY unknownRoot = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000009u));
    // A marker to compare with afterwards; it is never passed in as a key.
    const HKEY untouched = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5A5A5A58u));
    // The result alone does not tell whether the handle is kept: a null key and an unknown root
    // both give ERROR_INVALID_HANDLE, but the first leaves the marker and the second clears it.
    const struct {
        const char* label;
        bool create;
        HKEY key;
        const char* subKey;
        DWORD reserved;
        LONG result;
        bool kept;
    } cases[] = {
        {"open, null key", false, nullptr, "Software", 0, ERROR_INVALID_HANDLE, true},
        {"create, null key", true, nullptr, "Software", 0, ERROR_INVALID_HANDLE, true},
        {"create, reserved word", true, key, "X", 5, ERROR_INVALID_PARAMETER, true},
        {"open, missing subkey", false, key, "Missing\\Below", 0, ERROR_FILE_NOT_FOUND, false},
        {"open, unknown root", false, unknownRoot, "Software", 0, ERROR_INVALID_HANDLE, false},
        {"create, unknown root", true, unknownRoot, "Software", 0, ERROR_INVALID_HANDLE, false},
        {"create, leading backslash", true, HKEY_CURRENT_USER, "\\Software", 0, ERROR_BAD_PATHNAME, false},
    };
    for (const auto& c : cases) {
        HKEY out = untouched;
        // The reserved word reaches only the create call; an open always passes 0, so a row for an
        // open with another value would not test it.
        const LONG result =
            c.create ? reg.CreateKeyEx(c.key, c.subKey, c.reserved, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr)
                     : reg.OpenKeyEx(c.key, c.subKey, 0, KEY_READ, &out);
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(out, c.kept ? untouched : nullptr) << c.label;
    }
}

// HKEY_CLASSES_ROOT and HKEY_USERS are roots like the other two: what is not there is not found,
// no subkey opens as the root itself and a close succeeds.
TEST_P(RegistryCalls, TheClassesAndUsersRootsAnswerLikeTheOthers) {
    for (const std::uint32_t bits : {0x80000000u, 0x80000003u}) {
        const HKEY root = reinterpret_cast<HKEY>(static_cast<uintptr_t>(bits));
        SCOPED_TRACE(bits);
        // Not null at first, so the check after the failed open shows that the handle was cleared.
        HKEY out = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5A5A5A58u));
        EXPECT_EQ(reg.OpenKeyEx(root, "Polflip Tests Missing\\Below", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(reg.OpenKeyEx(root, "", 0, KEY_READ, &out), ERROR_SUCCESS);
        EXPECT_EQ(out, root);
        unsigned char buffer[4];
        DWORD size = sizeof buffer;
        EXPECT_EQ(reg.QueryValueEx(root, "Polflip Tests Missing Value", nullptr, nullptr, buffer, &size),
                  ERROR_FILE_NOT_FOUND);
        char name[8];
        DWORD nameSize = sizeof name;
        // The index is far beyond what a real root is likely to hold, so the result does not
        // depend on the machine's own values.
        EXPECT_EQ(reg.EnumValue(root, 100000, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
                  ERROR_NO_MORE_ITEMS);
        EXPECT_EQ(reg.DeleteKey(root, "Polflip Tests Missing\\Below"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(reg.CloseKey(root), ERROR_SUCCESS);
    }
}

// Closing a value of the predefined range succeeds whether or not a root of that number exists,
// as closing a root does.
TEST_P(RegistryCalls, ClosingAnyPredefinedValueSucceeds) {
    // The first of these is the number that ArgumentsThePlatformRefuses cannot open anything
    // under; closing it succeeds all the same. Compare 0x1234 there, which lies outside the range
    // and is refused.
    for (const std::uint32_t bits : {0x80000009u, 0x80000010u, 0x800000FFu, 0x90000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(reg.CloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(bits))), ERROR_SUCCESS)
            << std::hex << bits;
    }
}

// A handle that was closed (and so closed twice at the end of the row) or was never handed out
// is refused by every call. A stale handle is used before anything else is opened: the
// platform hands closed values out again, so only then is it sure to be invalid.
TEST_P(RegistryCalls, HandlesThatAreNotOpen) {
    Set("V", REG_NONE, {1, 2, 3, 4});
    HKEY stale = nullptr;
    ASSERT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, scratch_->path().c_str(), 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);
    ASSERT_EQ(reg.CloseKey(stale), ERROR_SUCCESS);
    // Gives the "an address" row a handle that points at real memory. An implementation that took
    // handles for pointers would find readable zeros there, and anything it wrote would show in
    // the count after the loop.
    std::uint32_t memory[16] = {};
    std::vector<std::pair<const char*, HKEY>> rows = {
        {"closed", stale},
        {"made up", reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678u))},
        {"an address", reinterpret_cast<HKEY>(&memory[4])},
    };
    // Only where handles are wider than 32 bits can the value be expressed. Its low half is
    // 0x12345678, the same as the "made up" row, so cutting a handle down to 32 bits would not
    // make it valid either.
    if constexpr (sizeof(HKEY) > 4) {
        rows.emplace_back("above 4 GB", reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7F0012345678ull)));
    }
    // Every open and create in this loop has to fail, so no new handle is given out that could
    // take the number of the closed one while its row is running.
    for (const auto& [label, handle] : rows) {
        unsigned char buffer[4] = {};
        char name[8];
        DWORD size = sizeof buffer, nameSize = sizeof name;
        HKEY out = nullptr;
        EXPECT_EQ(reg.OpenKeyEx(handle, "", 0, KEY_READ, &out), ERROR_INVALID_HANDLE) << label;
        EXPECT_EQ(reg.CreateKeyEx(handle, "Below", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
                  ERROR_INVALID_HANDLE)
            << label;
        EXPECT_EQ(reg.QueryValueEx(handle, "V", nullptr, nullptr, buffer, &size), ERROR_INVALID_HANDLE) << label;
        EXPECT_EQ(reg.SetValueEx(handle, "W", 0, REG_NONE, buffer, 4), ERROR_INVALID_HANDLE) << label;
        EXPECT_EQ(reg.EnumValue(handle, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE)
            << label;
        EXPECT_EQ(reg.DeleteKey(handle, "Below"), ERROR_INVALID_HANDLE) << label;
        EXPECT_EQ(reg.CloseKey(handle), ERROR_INVALID_HANDLE) << label;
    }
    EXPECT_EQ(std::count(std::begin(memory), std::end(memory), 0u), 16) << "a made-up handle is not written through";
    HKEY open = nullptr;
    // After all the refused calls a good handle must still work. The one value counted next is
    // "V"; a second one would mean that a refused write of "W" had got through.
    ASSERT_EQ(reg.OpenKeyEx(key, "", 0, KEY_READ, &open), ERROR_SUCCESS);
    EXPECT_EQ(ReadValues(reg, scratch_->path()).size(), 1u) << "the keys still open work on";
    EXPECT_EQ(reg.CloseKey(open), ERROR_SUCCESS);
    EXPECT_EQ(reg.CloseKey(open), ERROR_INVALID_HANDLE) << "closed twice";
}

// Where paths end differs (advapi32's narrow calls stop near 260 characters in all, our
// stand-in at 255 per name and 512 levels); past it a call fails and creates nothing.
TEST_P(RegistryCalls, PathsBeyondThePlatformsLimitsCreateNothing) {
    std::string deep = scratch_->path();
    // 600 levels add 1200 characters, beyond both the 260 characters and the 512 levels; the
    // 300-character name breaks the 255 limit.
    for (int level = 0; level < 600; ++level) deep += "\\d";
    const std::string longName = scratch_->path() + "\\" + std::string(300, 'n');
    for (const std::string& path : {deep, longName}) {
        HKEY out = nullptr;
        // Only failure is asked for, not a particular code, because the limits that are hit differ
        // between the two implementations.
        EXPECT_NE(reg.CreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
                  ERROR_SUCCESS);
        EXPECT_NE(reg.OpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &out), ERROR_SUCCESS);
    }
    HKEY out = nullptr;
    // An implementation that creates level by level and gives up halfway would leave this first
    // level behind.
    EXPECT_EQ(reg.OpenKeyEx(key, "d", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND) << "no level of it was made";
}

TEST_P(RegistryCalls, OpeningNoSubkey) {
    HKEY out = nullptr;
    // An empty name and a null one mean the same here: the key that was passed in.
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, "", 0, KEY_READ, &out), ERROR_SUCCESS);
    EXPECT_EQ(out, HKEY_CURRENT_USER) << "a root opens as itself";
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &out), ERROR_SUCCESS);
    EXPECT_EQ(out, HKEY_CURRENT_USER);
    // The new handle has to be closed separately, and closing it leaves the fixture's key open for
    // TearDown.
    ASSERT_EQ(reg.OpenKeyEx(key, "", 0, KEY_READ, &out), ERROR_SUCCESS);
    EXPECT_NE(out, key) << "any other key gets a handle of its own";
    EXPECT_EQ(reg.CloseKey(out), ERROR_SUCCESS);
}

TEST_P(RegistryCalls, DeletingKeys) {
    const std::string child = scratch_->Child("Child");
    const std::string grandchild = scratch_->Child("Child\\Grandchild");
    HKEY deep = nullptr, out = nullptr;
    // One call makes both levels: "Child" does not exist yet and is created on the way to
    // "Grandchild".
    ASSERT_EQ(
        reg.CreateKeyEx(HKEY_CURRENT_USER, grandchild.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, child.c_str()), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
    EXPECT_EQ(reg.DeleteKey(key, "Nothing"), ERROR_FILE_NOT_FOUND);

    // A handle to a deleted key reports it.
    ASSERT_EQ(reg.DeleteKey(deep, ""), ERROR_SUCCESS);
    unsigned char buffer[4] = {};
    DWORD size = 4, nameSize = 4;
    char name[4];
    // The handle was opened with full access and is still open, so neither missing rights nor a
    // bad handle can explain the failure. It also still has to be closed, which succeeds below.
    EXPECT_EQ(reg.QueryValueEx(deep, "V", nullptr, nullptr, buffer, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(reg.EnumValue(deep, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(reg.CreateKeyEx(deep, "Below", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(reg.CloseKey(deep), ERROR_SUCCESS);
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, grandchild.c_str(), 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    // Works now because the only subkey is gone, and the lower-case name finds "Child".
    EXPECT_EQ(reg.DeleteKey(key, "child"), ERROR_SUCCESS);
}

// The calls of the parameter store, as it makes them: a save creates the subkey for writing and
// sets 4-byte values of type 0; a load opens it for reading and asks for 4 bytes into the
// parameter, without asking the type.
TEST_P(RegistryCalls, TheCallsOfAPresetSaveAndLoad) {
    const std::string section = scratch_->Child("Preset");
    HKEY write = nullptr;
    ASSERT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, section.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &write, nullptr),
              ERROR_SUCCESS);
    // The values are stored as the four raw bytes of each number, under type REG_NONE.
    const std::uint32_t flags[] = {1, 0};
    EXPECT_EQ(reg.SetValueEx(write, "LPolflip", 0, REG_NONE, reinterpret_cast<const BYTE*>(&flags[0]), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(reg.SetValueEx(write, "RPolflip", 0, REG_NONE, reinterpret_cast<const BYTE*>(&flags[1]), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(reg.CloseKey(write), ERROR_SUCCESS);
    // These three go below the test's own key, not into the subkey that was just saved, and are
    // read in the second loop.
    Set("Two", REG_NONE, {0xAA, 0xBB});
    Set("Six", REG_DWORD, {1, 2, 3, 4, 5, 6});
    Set("Dword", REG_DWORD, {7, 0, 0, 0});

    HKEY read = nullptr;
    ASSERT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, section.c_str(), 0, KEY_READ, &read), ERROR_SUCCESS);
    const struct {
        const char* name;
        LONG result;
        std::uint32_t value;  // what a parameter that held 0x11223344 holds afterwards
    } cases[] = {
        /* 0 */ {"LPolflip", ERROR_SUCCESS, 1},
        /* 1 */ {"RPolflip", ERROR_SUCCESS, 0},
        /* 2 */ {"Missing", ERROR_FILE_NOT_FOUND, 0x11223344u},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The canary lies directly behind the parameter, so a call that wrote more than four bytes
        // would change it.
        struct {
            std::uint32_t value = 0x11223344u, canary = 0xCCCCCCCCu;
        } parameter;
        DWORD size = 4;
        EXPECT_EQ(reg.QueryValueEx(read, cases[i].name, nullptr, nullptr, reinterpret_cast<BYTE*>(&parameter), &size),
                  cases[i].result)
            << "case " << i;
        // A missing value leaves the parameter's earlier content, so a default that is set before
        // loading survives.
        EXPECT_EQ(parameter.value, cases[i].value) << "case " << i;
        EXPECT_EQ(parameter.canary, 0xCCCCCCCCu) << "case " << i;
    }
    EXPECT_EQ(reg.CloseKey(read), ERROR_SUCCESS);

    // Values of other lengths and types below the test's own key, read the same way.
    const struct {
        const char* name;
        LONG result;
        std::uint32_t value;
    } others[] = {
        /* 0 */ {"Two", ERROR_SUCCESS, 0x1122BBAAu},
        /* 1 */ {"Six", ERROR_MORE_DATA, 0x11223344u},
        /* 2 */ {"Dword", ERROR_SUCCESS, 7},
    };
    for (std::size_t i = 0; i < std::size(others); ++i) {
        // Starts fresh for each row. In memory it is 44 33 22 11 on a little-endian machine; "Two"
        // replaces the first two bytes with AA BB and the result reads 0x1122BBAA. "Six" does not
        // fit into four bytes, so nothing is copied and the number stays.
        std::uint32_t value = 0x11223344u;
        DWORD size = 4;
        EXPECT_EQ(reg.QueryValueEx(key, others[i].name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  others[i].result)
            << "case " << i;
        EXPECT_EQ(value, others[i].value) << "case " << i;
    }
}

// Makes one instance of every test above for each table in Registries(), so a new TEST_P runs on
// all of them without being listed here.
INSTANTIATE_TEST_SUITE_P(Platforms, RegistryCalls, testing::ValuesIn(Registries()), Label);

}  // namespace
}  // namespace polflip::test
