// Parameters as children of a preset tree element, each holding its value in "Value".
#pragma once

#include "params/parameter_backend.h"
#include "polflip/preset_tree.h"

namespace polflip {

class TreeBackend final : public ParameterBackend {
public:
    explicit TreeBackend(CPresetElement& element) : element_(element) {}
    void Load(const Parameter& parameter) override;
    void Save(const Parameter& parameter) override;

private:
    CPresetElement& element_;
};

}  // namespace polflip
