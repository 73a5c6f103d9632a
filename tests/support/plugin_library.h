// The library as a host sees it: loaded by path at run time, entry points found by name.
#pragma once

#include "polflip/polflip.h"

namespace polflip::test {

struct PluginApi {
    decltype(&::Initialize) Initialize;
    decltype(&::InitializeXml) InitializeXml;
    decltype(&::LoadPreset) LoadPreset;
    decltype(&::SavePreset) SavePreset;
    decltype(&::SavePresetXml) SavePresetXml;
    decltype(&::CopySettings) CopySettings;
    decltype(&::Free) Free;
    decltype(&::PlugInInfo) PlugInInfo;
    decltype(&::SetStreamCallBack) SetStreamCallBack;
    decltype(&::OpenStream) OpenStream;
    decltype(&::CloseStream) CloseStream;
    decltype(&::ProcessStream) ProcessStream;
    decltype(&::CreateSettingsWindow) CreateSettingsWindow;
};

// Loads the library once per process (POLFLIP_LIBRARY_PATH) and resolves every entry point;
// aborts the test program when one is missing.
const PluginApi& Plugin();

// The platform's loader, for the few tests that look up names themselves.
void* OpenLibrary(const char* path);
void* FindEntry(void* library, const char* name);
void* PluginHandle();

}  // namespace polflip::test
