# The names the library exports: the one list behind Polflip.def, the Linux version script and
# the tests that read the export tables back.
set(POLFLIP_ENTRY_POINTS
  Initialize InitializeXml LoadPreset SavePreset SavePresetXml CopySettings Free PlugInInfo
  SetStreamCallBack OpenStream CloseStream ProcessStream CreateSettingsWindow)

# libPolflip.so also exports its stand-ins that a host calls itself. The window functions: the
# settings panel's windows live in the library's window system, so a host that embeds the panel
# makes its parent window, shows, inspects and clicks the panel and reads its notifications
# through the same one. The registry functions: a host opens its root key and reads what the
# library stored in the same registry as the library.
set(POLFLIP_NATIVE_EXPORTS
  CreateWindowExA DestroyWindow IsWindow GetParent SetParent GetWindow GetDlgItem GetWindowLongPtrA
  GetWindowTextA ShowWindow GetWindowRect MapWindowPoints MapDialogRect SendMessageA PeekMessageA
  RegOpenKeyExA RegCreateKeyExA RegQueryValueExA RegSetValueExA RegCloseKey RegEnumValueA RegDeleteKeyA)

if(WIN32)
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS})
else()
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS} ${POLFLIP_NATIVE_EXPORTS})
endif()
