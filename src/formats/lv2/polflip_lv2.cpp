// The LV2 door: the stereo and the mono plug-in of the bundle, described in polflip.ttl.
#include <lv2/core/lv2.h>

#include <new>

#include "formats/flip_plugin.h"

namespace {

using polflip::FlipPlugin;

template <std::uint32_t Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return new (std::nothrow) FlipPlugin(Channels);
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<FlipPlugin*>(instance)->Connect(port, data);
}

void Activate(LV2_Handle instance) { static_cast<FlipPlugin*>(instance)->Activate(); }

void Run(LV2_Handle instance, uint32_t frames) { static_cast<FlipPlugin*>(instance)->Run(frames); }

void Cleanup(LV2_Handle instance) { delete static_cast<FlipPlugin*>(instance); }

const void* ExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {"urn:polflip:stereo", Instantiate<2>, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
    {"urn:polflip:mono", Instantiate<1>, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
