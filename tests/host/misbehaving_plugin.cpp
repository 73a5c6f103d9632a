// A plug-in for the host's tests that is the real library until its streams have delivered
// POLFLIP_MISBEHAVE_AFTER frames in all, and then misbehaves as POLFLIP_MISBEHAVE says:
//   drop   each ProcessStream call reports one frame fewer than it took from the host;
//   shift  each pull asks for the frames one frame further on than the block it was given;
//   stray  once, a pull writes a sample into the host's block just past the frames it was handed,
//          where the same ProcessStream call's next pull takes its frames from;
//   slow   each ProcessStream call takes 20 ms longer (a run to interrupt half-way).
// The real library's path is POLFLIP_REAL_LIBRARY.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "polflip/polflip.h"

namespace {

void* Real() {
    static void* const library = dlopen(std::getenv("POLFLIP_REAL_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Function>
Function Entry(const char* name) {
    void* library = Real();
    if (!library) std::abort();
    void* entry = dlsym(library, name);
    if (!entry) std::abort();
    return reinterpret_cast<Function>(entry);
}

std::atomic<unsigned long long> delivered{0};

bool Misbehaving(const char* how) {
    static const unsigned long long after = std::strtoull(std::getenv("POLFLIP_MISBEHAVE_AFTER"), nullptr, 10);
    return delivered.load() >= after && std::strcmp(std::getenv("POLFLIP_MISBEHAVE"), how) == 0;
}

// The host's pull function and context, called through Pull.
StreamCallBack hostPull = nullptr;
void* hostContext = nullptr;
// The frames the host asked of the current ProcessStream call, and those pulled in it so far
// (the host makes one call at a time).
uint32_t callFrames = 0, callPulled = 0;
bool strayed = false;

uint32_t POLFLIP_CALL Pull(void*, SampleBlock* block) {
    if (Misbehaving("shift"))
        for (float** channel = block->channelBegin; channel != block->channelEnd; ++channel) ++*channel;
    const uint32_t got = hostPull(hostContext, block);
    callPulled += got;
    if (got && callPulled < callFrames && !strayed && Misbehaving("stray")) {
        block->channelBegin[0][got] = 0.5f;
        strayed = true;
    }
    return got;
}

}  // namespace

// Every entry point but ProcessStream passes its arguments on as they are.
#define POLFLIP_FORWARD(Name)                                     \
    template <typename... Args>                                   \
    auto Forward##Name(Args... args) {                            \
        static const auto real = Entry<decltype(&::Name)>(#Name); \
        return real(args...);                                     \
    }
POLFLIP_ENTRY_POINTS(POLFLIP_FORWARD)
#undef POLFLIP_FORWARD

extern "C" {

int32_t Initialize(const char* fileName, const char* section, PolflipKey rootKey, EffectInstance** instance) {
    return ForwardInitialize(fileName, section, rootKey, instance);
}
int32_t InitializeXml(struct CPresetElement* element, EffectInstance** instance) {
    return ForwardInitializeXml(element, instance);
}
int32_t LoadPreset(const char* fileName, const char* section, PolflipKey rootKey, EffectInstance* instance) {
    return ForwardLoadPreset(fileName, section, rootKey, instance);
}
int32_t SavePreset(const char* fileName, const char* section, PolflipKey rootKey, EffectInstance* instance) {
    return ForwardSavePreset(fileName, section, rootKey, instance);
}
int32_t SavePresetXml(struct CPresetElement* element, EffectInstance* instance) {
    return ForwardSavePresetXml(element, instance);
}
int32_t CopySettings(EffectInstance** instance, const EffectInstance* source) {
    return ForwardCopySettings(instance, source);
}
void Free(EffectInstance* instance) { ForwardFree(instance); }
int32_t PlugInInfo(PlugInInfoRecord* record) { return ForwardPlugInInfo(record); }
int32_t SetStreamCallBack(StreamCallBack callBack, void* context, EffectInstance* instance) {
    hostPull = callBack, hostContext = context;
    return ForwardSetStreamCallBack(callBack ? Pull : nullptr, nullptr, instance);
}
int32_t OpenStream(EffectInstance* instance, const StreamFormatRecord* format) {
    return ForwardOpenStream(instance, format);
}
int32_t CloseStream(EffectInstance* instance) { return ForwardCloseStream(instance); }
intptr_t CreateSettingsWindow(PolflipWindow parent, EffectInstance* instance) {
    return ForwardCreateSettingsWindow(parent, instance);
}

uint32_t ProcessStream(SampleBlock* block, EffectInstance* instance) {
    callFrames = block->requestedFrames > 0 ? uint32_t(block->requestedFrames) : 0;
    callPulled = 0;
    if (Misbehaving("slow")) usleep(20000);
    const uint32_t got = ForwardProcessStream(block, instance);
    if (got && Misbehaving("drop")) {
        delivered += got;
        block->deliveredFrames = got - 1;
        return got - 1;
    }
    delivered += got;
    return got;
}

}  // extern "C"
