// What a store does for one parameter of the walk.
#pragma once

#include <string_view>

#include "params/type_keyword.h"

namespace polflip {

struct Parameter {
    std::string_view token;  // as written in the type string
    ParamType type;          // its keyword, None when it is none
    const char* name;
    void* value;  // the caller's value: written by Load, only read by Save
};

class ParameterBackend {
public:
    virtual ~ParameterBackend() = default;
    virtual void Load(const Parameter& parameter) = 0;
    virtual void Save(const Parameter& parameter) = 0;
};

}  // namespace polflip
