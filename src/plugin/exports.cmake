# The names the library exports, read from the headers that declare them: POLFLIP_ENTRY_POINTS
# in polflip/polflip.h (both builds) and, for libPolflip.so, POLFLIP_NATIVE_EXPORTS in
# polflip/native.h (its registry and window stand-ins, which a host calls itself). That one list
# makes Polflip.def, the Linux version script and the table the export tests compare against.

# polflip_exports_of(HEADER MACRO OUT): the X(name) entries of `#define MACRO(X) ...` in HEADER.
function(polflip_exports_of header macro out)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} text)
  string(REGEX MATCH "#define ${macro}\\(X\\)([^\n]*\\\\\n)*[^\n]*" body "${text}")
  if(NOT body)
    message(FATAL_ERROR "${header} defines no ${macro}(X)")
  endif()
  string(REGEX MATCHALL "X\\([A-Za-z0-9_]+\\)" entries "${body}")
  list(TRANSFORM entries REPLACE "X\\(([A-Za-z0-9_]+)\\)" "\\1")
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

polflip_exports_of(${PROJECT_SOURCE_DIR}/include/polflip/polflip.h POLFLIP_ENTRY_POINTS POLFLIP_ENTRY_POINTS)
polflip_exports_of(${PROJECT_SOURCE_DIR}/include/polflip/native.h POLFLIP_NATIVE_EXPORTS POLFLIP_NATIVE_EXPORTS)

if(WIN32)
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS})
else()
  set(POLFLIP_EXPORTS ${POLFLIP_ENTRY_POINTS} ${POLFLIP_NATIVE_EXPORTS})
endif()
