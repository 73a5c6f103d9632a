// The LADSPA door: the same stereo and mono plug-ins as the LV2 bundle, with the same ports.
#include <ladspa.h>

#include "formats/flip_plugin.h"

namespace {

using polflip::FlipPlugin;

// Chosen for Polflip, not reserved with a central body; far above the ranges published plug-in
// sets use and below 0x1000000, as hosts expect.
constexpr unsigned long kStereoId = 0x50F101;
constexpr unsigned long kMonoId = 0x50F102;

constexpr LADSPA_PortDescriptor kAudioIn = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kAudioOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kControl = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortRangeHint kAudio = {0, 0, 0};
constexpr LADSPA_PortRangeHint kOffByDefault = {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0, 0};
// Whole frames, 0 by default; the plug-in takes at most 20 ms at the host's rate (the bound is
// 20 ms at 192 kHz).
constexpr LADSPA_PortRangeHint kDelayFrames = {
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_0, 0, 3840};

// The stereo plug-in's polarity meter: on unless 0, and its readings (see polarity_meter.h).
// The readings carry a default too: sox asks for a value for every control port without one,
// outputs included.
constexpr LADSPA_PortDescriptor kReading = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortRangeHint kOnByDefault = {
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_1, 0, 1};
constexpr LADSPA_PortRangeHintDescriptor kReadingHint =
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_0;
constexpr LADSPA_PortRangeHint kCorrelation = {kReadingHint, -1, 1};
constexpr LADSPA_PortRangeHint kLagFrames = {kReadingHint | LADSPA_HINT_INTEGER, -3840, 3840};
constexpr LADSPA_PortRangeHint kLagMs = {kReadingHint, -5, 5};
constexpr LADSPA_PortRangeHint kVerdict = {kReadingHint | LADSPA_HINT_INTEGER, -1, 1};

const LADSPA_PortDescriptor kStereoPorts[] = {kAudioIn, kAudioIn, kAudioOut, kAudioOut, kControl, kControl, kControl,
                                              kControl, kControl, kReading,  kReading,  kReading, kReading};
const char* const kStereoNames[] = {"In left",    "In right",   "Out left",    "Out right", "Flip left",
                                    "Flip right", "Delay left", "Delay right", "Meter",     "Correlation",
                                    "Lag frames", "Lag ms",     "Verdict"};
const LADSPA_PortRangeHint kStereoHints[] = {kAudio,        kAudio,       kAudio,       kAudio,       kOffByDefault,
                                             kOffByDefault, kDelayFrames, kDelayFrames, kOnByDefault, kCorrelation,
                                             kLagFrames,    kLagMs,       kVerdict};

const LADSPA_PortDescriptor kMonoPorts[] = {kAudioIn, kAudioOut, kControl, kControl};
const char* const kMonoNames[] = {"In", "Out", "Flip", "Delay"};
const LADSPA_PortRangeHint kMonoHints[] = {kAudio, kAudio, kOffByDefault, kDelayFrames};

// LADSPA has no designation a host would take for a bypass: the ports are the audio, the
// toggles and the delays, and both toggles off at delay 0 passes every sample exactly.
template <std::uint32_t Channels>
LADSPA_Handle Instantiate(const LADSPA_Descriptor*, unsigned long rate) {
    return FlipPlugin<Channels>::New(false, double(rate));
}

template <std::uint32_t Channels>
void ConnectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data) {
    static_cast<FlipPlugin<Channels>*>(instance)->Connect(static_cast<std::uint32_t>(port), data);
}

template <std::uint32_t Channels>
void Activate(LADSPA_Handle instance) {
    static_cast<FlipPlugin<Channels>*>(instance)->Activate();
}

template <std::uint32_t Channels>
void Run(LADSPA_Handle instance, unsigned long frames) {
    static_cast<FlipPlugin<Channels>*>(instance)->Run(frames);
}

template <std::uint32_t Channels>
void Cleanup(LADSPA_Handle instance) {
    delete static_cast<FlipPlugin<Channels>*>(instance);
}

constexpr LADSPA_Properties kProperties = LADSPA_PROPERTY_HARD_RT_CAPABLE;

// LADSPA has no version field: the copyright string carries the version with the licence.
constexpr const char* kMaker = "The Polflip project";
constexpr const char* kCopyright = POLFLIP_COPYRIGHT ", " POLFLIP_LICENSE " licence; Polflip " POLFLIP_VERSION;

const LADSPA_Descriptor kDescriptors[] = {
    {kStereoId, "polflip_stereo", kProperties, "Polflip", kMaker, kCopyright, 13, kStereoPorts, kStereoNames,
     kStereoHints, nullptr, Instantiate<2>, ConnectPort<2>, Activate<2>, Run<2>, nullptr, nullptr, nullptr, Cleanup<2>},
    {kMonoId, "polflip_mono", kProperties, "Polflip Mono", kMaker, kCopyright, 4, kMonoPorts, kMonoNames, kMonoHints,
     nullptr, Instantiate<1>, ConnectPort<1>, Activate<1>, Run<1>, nullptr, nullptr, nullptr, Cleanup<1>},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
