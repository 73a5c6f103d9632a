// Parameters as values of one registry subkey.
#pragma once

#include <memory>

#include "params/parameter_backend.h"
#include "params/parameter_walk.h"
#include "platform/platform.h"

namespace polflip {

class RegistryBackend final : public ParameterBackend {
public:
    // Opens `section` below `root`: for reading (never creating it) or for writing (creating
    // it when absent). Null when it cannot be opened.
    static std::unique_ptr<RegistryBackend> Open(HKEY root, const char* section, Direction direction);
    ~RegistryBackend() override;

    void Load(const Parameter& parameter) override;
    void Save(const Parameter& parameter) override;

private:
    explicit RegistryBackend(HKEY key) : key_(key) {}
    HKEY key_;
};

}  // namespace polflip
