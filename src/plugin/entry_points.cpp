// The exported functions: thin trampolines that check their pointers, open the module scope
// and hand over to the subsystems.
#include <memory>

#include "plugin/boundary.h"
#include "plugin/effect_preset.h"
#include "flags/instance_flags.h"
#include "plugin/plugin_info.h"
#include "polflip/polflip.h"
#include "stream/process_stream.h"
#include "stream/stream_buffers.h"
#include "ui/settings_panel.h"

using namespace polflip;

namespace {

ParameterLocation FileOrKey(const char* fileName, const char* section, PolflipKey rootKey) {
    return ParameterLocation{fileName, section, rootKey, nullptr};
}

ParameterLocation Tree(CPresetElement* element) { return ParameterLocation{nullptr, nullptr, nullptr, element}; }

// The values are loaded before the instance exists, so a failed load leaves nothing behind.
int32_t CreateFromPreset(const ParameterLocation& location, EffectInstance** out) {
    if (!out) return 0;
    *out = nullptr;
    return AtBoundary(0, [&] {
        // A store that cannot be read gives an instance with both flags clear.
        const Flags flags = LoadFlagValues(location).value_or(Flags{});
        auto* instance = new EffectInstance{};
        StoreFlags(*instance, flags);
        *out = instance;
        return 1;
    });
}

}  // namespace

extern "C" {

int32_t POLFLIP_CALL Initialize(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance** instance) {
    return CreateFromPreset(FileOrKey(fileName, section, rootKey), instance);
}

int32_t POLFLIP_CALL InitializeXml(CPresetElement* element, EffectInstance** instance) {
    if (!element) {
        if (instance) *instance = nullptr;
        return 0;
    }
    return CreateFromPreset(Tree(element), instance);
}

int32_t POLFLIP_CALL LoadPreset(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance* instance) {
    if (!instance) return 0;
    return AtBoundary(0, [&] {
        // A store that cannot be read leaves the instance as it was.
        const std::optional<Flags> flags = LoadFlagValues(FileOrKey(fileName, section, rootKey));
        if (!flags) return 0;
        StoreFlags(*instance, *flags);
        return 1;
    });
}

int32_t POLFLIP_CALL SavePreset(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance* instance) {
    if (!instance) return 0;
    return AtBoundary(0, [&] { return SaveFlagValues(FileOrKey(fileName, section, rootKey), *instance); });
}

int32_t POLFLIP_CALL SavePresetXml(CPresetElement* element, EffectInstance* instance) {
    if (!element || !instance) return 0;
    return AtBoundary(0, [&] { return SaveFlagValues(Tree(element), *instance); });
}

int32_t POLFLIP_CALL CopySettings(EffectInstance** instance, const EffectInstance* source) {
    if (!instance) return 0;
    *instance = nullptr;
    if (!source) return 0;
    return AtBoundary(0, [&] {
        auto* copy = new EffectInstance{};
        StoreFlags(*copy, LoadFlags(*source));
        *instance = copy;
        return 1;
    });
}

void POLFLIP_CALL Free(EffectInstance* instance) {
    if (!instance) return;
    AtBoundary(0, [&] {
        // Nothing but this instance can reach a stream the host forgot to close.
        CloseStreamBuffers(*instance);
        delete instance;
        return 0;
    });
}

int32_t POLFLIP_CALL PlugInInfo(PlugInInfoRecord* record) {
    if (!record) return 0;
    return AtBoundary(0, [&] { return FillPlugInInfo(*record) ? 1 : 0; });
}

int32_t POLFLIP_CALL SetStreamCallBack(StreamCallBack callBack, void* context, EffectInstance* instance) {
    if (!instance) return 0;
    return AtBoundary(0, [&] {
        instance->streamCallBack = callBack;
        instance->callBackContext = context;
        return 1;
    });
}

int32_t POLFLIP_CALL OpenStream(EffectInstance* instance, const StreamFormatRecord* format) {
    if (!instance || !format) return 0;
    return AtBoundary(0, [&] {
        OpenStreamBuffers(*instance, format->channelCount);
        return 1;
    });
}

int32_t POLFLIP_CALL CloseStream(EffectInstance* instance) {
    if (!instance) return 0;
    return AtBoundary(0, [&] {
        CloseStreamBuffers(*instance);
        return 1;
    });
}

uint32_t POLFLIP_CALL ProcessStream(SampleBlock* block, EffectInstance* instance) {
    if (!block) return 0;
    const uint32_t delivered = instance ? AtBoundary(0u, [&] { return PullAndProcess(*block, *instance); }) : 0;
    // Stored once, on the way out, so that the block and the result agree on every path.
    block->deliveredFrames = delivered;
    return delivered;
}

intptr_t POLFLIP_CALL CreateSettingsWindow(PolflipWindow parent, EffectInstance* instance) {
    if (!parent || !instance) return 0;
    return AtBoundary<intptr_t>(0, [&](const ModuleScope& scope) {
        return reinterpret_cast<intptr_t>(ui::CreateSettingsPanel(scope.ResourceModule(), parent, instance));
    });
}

}  // extern "C"
