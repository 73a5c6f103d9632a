// The LV2 door: the stereo and the mono plug-in of the bundle, described in polflip.ttl.
#include <lv2/core/lv2.h>

#include "formats/flip_plugin.h"

namespace {

using polflip::FlipPlugin;

// Each plug-in's toggles are followed by its "enabled" port (lv2:enabled, 0 bypasses), then
// its delays.
template <std::uint32_t Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    return FlipPlugin<Channels>::New(true, rate);
}

template <std::uint32_t Channels>
void ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<FlipPlugin<Channels>*>(instance)->Connect(port, data);
}

template <std::uint32_t Channels>
void Activate(LV2_Handle instance) {
    static_cast<FlipPlugin<Channels>*>(instance)->Activate();
}

template <std::uint32_t Channels>
void Run(LV2_Handle instance, uint32_t frames) {
    static_cast<FlipPlugin<Channels>*>(instance)->Run(frames);
}

template <std::uint32_t Channels>
void Cleanup(LV2_Handle instance) {
    delete static_cast<FlipPlugin<Channels>*>(instance);
}

const void* ExtensionData(const char*) { return nullptr; }

template <std::uint32_t Channels>
constexpr LV2_Descriptor Describe(const char* uri) {
    return {uri,     Instantiate<Channels>, ConnectPort<Channels>, Activate<Channels>, Run<Channels>,
            nullptr, Cleanup<Channels>,     ExtensionData};
}

const LV2_Descriptor kDescriptors[] = {Describe<2>("urn:polflip:stereo"), Describe<1>("urn:polflip:mono")};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Index 0 is stereo and 1 mono; 2 returns null, which ends the host's enumeration.
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
