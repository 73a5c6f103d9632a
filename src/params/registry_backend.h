// Parameters as values of one registry subkey.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "params/parameter_backend.h"
#include "params/parameter_walk.h"
#include "platform/platform.h"

namespace polflip {

class RegistryBackend final : public ParameterBackend {
public:
    // Opens `section` below `root`: for reading (never creating it) or for writing (creating
    // it when absent). Null when it cannot be opened; `result` then tells why.
    static std::unique_ptr<RegistryBackend> Open(HKEY root, const char* section, Direction direction,
                                                 LONG* result = nullptr);
    ~RegistryBackend() override;

    void Load(const Parameter& parameter) override;
    void Save(const Parameter& parameter) override;

    // A write the registry refused, or a read it answered with an error of its own (a store
    // it could not read, say), not just a value that is missing or of another size.
    bool Failed() const { return failed_; }

private:
    explicit RegistryBackend(HKEY key) : key_(key) {}
    LONG Query(const char* name, BYTE* data, DWORD* size);
    void Write(const char* name, DWORD type, const void* data, DWORD size);
    bool ReadExact(const char* name, void* out, DWORD size);
    std::optional<std::vector<unsigned char>> ReadAll(const char* name);

    HKEY key_;
    bool failed_ = false;
};

}  // namespace polflip
