// Parameters as keys of one section of a profile (INI) file.
#pragma once

#include "params/parameter_backend.h"

namespace polflip {

class ProfileBackend final : public ParameterBackend {
public:
    ProfileBackend(const char* fileName, const char* section) : fileName_(fileName), section_(section) {}
    void Load(const Parameter& parameter) override;
    void Save(const Parameter& parameter) override;

private:
    const char* fileName_;
    const char* section_;
};

}  // namespace polflip
