# The names the library exports: the one list behind Polflip.def, the Linux version script and
# the tests that read the export tables back.
set(POLFLIP_ENTRY_POINTS
  Initialize InitializeXml LoadPreset SavePreset SavePresetXml CopySettings Free PlugInInfo
  SetStreamCallBack OpenStream CloseStream ProcessStream)

# libPolflip.so also exports its stand-ins that a host calls itself.
set(POLFLIP_NATIVE_EXPORTS
  RegOpenKeyExA RegCreateKeyExA RegQueryValueExA RegSetValueExA RegCloseKey RegEnumValueA RegDeleteKeyA)

if(WIN32)
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS})
else()
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS} ${POLFLIP_NATIVE_EXPORTS})
endif()
