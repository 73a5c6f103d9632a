// A plug-in for the host's tests that is the real library in every call but one: once its
// streams have delivered POLFLIP_DROP_AFTER frames in all, each ProcessStream call reports one
// frame fewer than it took from the host, as a plug-in that loses frames would. The real
// library's path is POLFLIP_REAL_LIBRARY.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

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

}  // namespace

// Every entry point but ProcessStream passes its arguments on as they are.
#define POLFLIP_FORWARD(Name)                                                       \
    template <typename... Args>                                                     \
    auto Forward##Name(Args... args) {                                              \
        static const auto real = Entry<decltype(&::Name)>(#Name);                   \
        return real(args...);                                                       \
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
    return ForwardSetStreamCallBack(callBack, context, instance);
}
int32_t OpenStream(EffectInstance* instance, const StreamFormatRecord* format) {
    return ForwardOpenStream(instance, format);
}
int32_t CloseStream(EffectInstance* instance) { return ForwardCloseStream(instance); }
intptr_t CreateSettingsWindow(PolflipWindow parent, EffectInstance* instance) {
    return ForwardCreateSettingsWindow(parent, instance);
}

uint32_t ProcessStream(SampleBlock* block, EffectInstance* instance) {
    const uint32_t got = ForwardProcessStream(block, instance);
    static const unsigned long long after = std::strtoull(std::getenv("POLFLIP_DROP_AFTER"), nullptr, 10);
    if (delivered.fetch_add(got) + got <= after || got == 0) return got;
    block->deliveredFrames = got - 1;
    return got - 1;
}

}  // extern "C"
