// Parameters as keys of one section of a profile (INI) file.
#pragma once

#include <cstdint>

#include "params/parameter_backend.h"

namespace polflip {

class ProfileBackend final : public ParameterBackend {
public:
    ProfileBackend(const char* fileName, const char* section) : fileName_(fileName), section_(section) {}
    void Load(const Parameter& parameter) override;
    void Save(const Parameter& parameter) override;
    // False once a write of a save has failed; the keys written before it stay written.
    bool AllWritten() const { return allWritten_; }

private:
    void Write(const char* key, const char* text);
    void WriteBlock(const char* key, const void* bytes, std::uint32_t size);

    const char* fileName_;
    const char* section_;
    bool allWritten_ = true;
};

}  // namespace polflip
