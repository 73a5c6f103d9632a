// Polflip's LV2 and LADSPA plug-ins driven through their descriptors, as a host does: the
// module loaded by path, one instance, ports connected, activated, run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace polflip::test {

enum class Format { Lv2, Ladspa };

// Ports, numbered as both formats number them: inputs, outputs, toggles; then, in LV2 only,
// the "enabled" port; then the delays; then, stereo only, the meter's switch and its four
// readings.
struct Ports {
    std::uint32_t channels;
    Format format = Format::Lv2;
    std::uint32_t in(std::uint32_t c) const { return c; }
    std::uint32_t out(std::uint32_t c) const { return channels + c; }
    std::uint32_t toggle(std::uint32_t c) const { return 2 * channels + c; }
    std::uint32_t enabled() const { return 3 * channels; }
    std::uint32_t delay(std::uint32_t c) const { return 3 * channels + (format == Format::Lv2) + c; }
    std::uint32_t meter() const { return delay(channels); }
    // 0 correlation, 1 lag in frames, 2 lag in ms, 3 verdict.
    std::uint32_t reading(std::uint32_t k) const { return meter() + 1 + k; }
};

class PluginInstance {
public:
    virtual ~PluginInstance() = default;
    virtual void Connect(std::uint32_t port, float* data) = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void Run(std::uint32_t frames) = 0;
};

// A new instance of the stereo (2) or mono (1) plug-in; fails the test when it cannot.
std::unique_ptr<PluginInstance> Instantiate(Format format, std::uint32_t channels);

// The module's file: the .so in the build tree's bundle or LADSPA folder.
std::string ModulePath(Format format);

}  // namespace polflip::test
